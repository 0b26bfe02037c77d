// The desktop photograph: capture, the fade into the pixel format, and the
// background routines (solid colour or desktop copy, per format) that the
// display layer installs in RenderSlots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace murel {

struct DesktopImage {
  std::unique_ptr<std::uint8_t[]> pixels;  // absent, raw or converted
  std::int32_t bits_per_pixel = 0;         // of the raw capture
};
extern DesktopImage desktop_image;
extern std::int32_t desktop_width;
extern std::int32_t desktop_height;

[[nodiscard]] int capture_desktop();
void recapture_desktop();
void free_desktop();

void reset_bg_state();

// Per-format members, chosen by select_render_slots.
void (*desktop_converter(std::int32_t format))();
struct BackgroundRoutines {
  void (*whole)(std::uint8_t* surface);
  void (*cell)(std::uint8_t* surface, int column, int row);
  void (*rect)(std::uint8_t* surface, int x, int y, int width, int height);
  void (*plain_rect)(std::uint8_t* surface, int x, int y, int width, int height);
  // What `plain_rect` would paint there, read in place (RenderSlots).
  const std::uint8_t* (*under)(int x, int y, int width, int height, std::ptrdiff_t& pitch);
};
BackgroundRoutines solid_background(std::int32_t format);
BackgroundRoutines desktop_background(std::int32_t format);

}  // namespace murel
