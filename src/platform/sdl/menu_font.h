// The face the popup menu writes its items in: printable ASCII, one 8-bit
// coverage image per glyph (0 ground, 255 full ink), made from DejaVu Sans
// by tools/make_menu_font.cpp so the menu needs no font at run time.
#pragma once

#include <cstdint>

namespace murel::sdl {

struct MenuGlyph {
  std::int8_t left;  // ink origin from the pen position, in pixels
  std::int8_t top;   // rows of ink above the baseline
  std::uint8_t width, height, advance;
  std::uint32_t offset;  // first coverage byte, rows top-down
};

constexpr int MENU_FONT_FIRST = 32;
constexpr int MENU_FONT_COUNT = 95;
extern const int menu_font_ascent;
extern const int menu_font_descent;
extern const MenuGlyph menu_font_glyphs[MENU_FONT_COUNT];
extern const unsigned char menu_font_coverage[];

// The glyph of a character; characters outside the face show as '?'.
inline const MenuGlyph& menu_glyph(char c) {
  const int code = static_cast<unsigned char>(c);
  const int index = code >= MENU_FONT_FIRST && code < MENU_FONT_FIRST + MENU_FONT_COUNT
                        ? code - MENU_FONT_FIRST
                        : '?' - MENU_FONT_FIRST;
  return menu_font_glyphs[index];
}

}  // namespace murel::sdl
