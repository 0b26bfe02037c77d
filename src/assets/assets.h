// The built-in art and sounds, compiled into the program from assets/ by
// cmake/embed_assets.cmake; nothing is read from files at run time.
#pragma once
#include <cstddef>
#include <cstdint>
namespace murel::assets {
// 8-bit intensity masks: 0 full stroke, 255 ground. Row-major, top row first.
extern const std::uint8_t label0[200 * 17];
extern const std::uint8_t label1[68 * 32];
extern const std::uint8_t label2[84 * 32];
extern const std::uint8_t label3[84 * 32];
extern const std::uint8_t numbers[20 * 352];
extern const std::uint8_t tiles[32 * 192];
extern const std::uint8_t font[14 * 1320];
// Indexed title picture and its palette (R, G, B per entry).
extern const std::uint8_t title[320 * 180];
extern const std::uint8_t title_palette[256 * 3];
// Complete RIFF WAVE images (PCM, mono, 22050 Hz, 16-bit).
extern const std::uint8_t wave_blip[5466];
extern const std::uint8_t wave_clear[22918];
extern const std::uint8_t wave_special[20928];
// Program icon: 64 x 64 RGBA, 8 bits per channel, straight alpha, row-major top first.
constexpr int icon_size = 64;
extern const std::uint8_t icon_rgba[64 * 64 * 4];
}  // namespace murel::assets
// glyph_index: character code -> glyph number of `font` (defined in glyph_index.cpp)
namespace murel {
extern const std::uint8_t glyph_index[256];
// The character whose picture the font draws for `code`: letters of both
// cases as lower case, '{' as '[', a control code or 127 and up as '?'.
char drawn_char(unsigned char code);
}  // namespace murel
