// The display layer: the off-screen 640 x 480 surface in one of four pixel
// formats, the per-format routine table, locking, presentation and the
// frame counts. Every platform failure becomes an "Error" box here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/geometry.h"
#include "base/result.h"
#include "global/global.h"
#include "platform/platform.h"

namespace murel {

enum PixelFormat : std::int32_t {
  PF_1555 = 0,  // 16-bit, bit 15 unused
  PF_565 = 1,
  PF_888 = 2,   // 3 bytes B, G, R
  PF_8888 = 3,  // 4 bytes B, G, R, unused
};
// "1:5:5:5 (16bit)" ... as the terminal and the info screen name them.
const char* pixel_format_name(std::int32_t format);

// The locked surface: pixel (x, y) at pixels + y * surface_pitch + x * bpp.
struct FrameSurface {
  std::uint8_t* pixels = nullptr;
};

extern std::int32_t pixel_format;
extern std::int32_t surface_pitch;
extern std::int32_t display_ready;
// Counts the restores of lost surfaces: whoever keeps pixels on the
// surface from one frame to the next can tell when they may be gone.
extern std::uint32_t surface_restores;

// What lies under a run of 32 x 32 tiles side by side, drawn in one pass,
// with `edge` pixels on either side (a multiple of 8): the picture's rows,
// `pitch` bytes apart, and the particles drawn over them, a bit a pixel:
// bit x % 8 of marks[y * marks_stride + x / 8] is set for a particle at
// pixel (x, y) of the run (the left edge from x = 0, tile i from
// x = edge + 32 i), in the colour of `colour_row`'s 32 pixels. The copy
// only reads the marks.
struct TileUnder {
  const std::uint8_t* picture;
  std::ptrdiff_t pitch;
  const std::uint8_t* marks;
  std::ptrdiff_t marks_stride;
  const std::uint8_t* colour_row;
  int edge;
};
// A tile of the run: its 32 rows of pixels, null for none, and what its
// art's conversion found out about them, which the copies may use in place
// of testing each pixel again. `keys`, where known: bit x of keys[y] is set
// where pixel (x, y) is the key (is_key, dd/pixel.h). `halved`: every
// pixel has all its bytes 0xFF or all below 0x80, as prepared art has.
struct TileArt {
  const std::uint8_t* pixels = nullptr;
  const std::uint32_t* keys = nullptr;
  bool halved = false;
};
// Writes the run from `destination` over what `under` describes: the
// `count` tiles, that alone on the edges and where a tile has no pixels;
// the pixels of painting it and copying the tiles over it, each written
// once.
using TilesFn = void (*)(const TileArt* tiles, int count, const TileUnder& under,
                         std::uint8_t* destination);

// The particles of a band of 32 rows of the window drawn in one pass:
// bit x % 8 of marks[y * STRIDE + x / 8] is set for a particle at window
// pixel (x, top + y). The marks are read, never written: they belong to
// the particles' drawing routines, which keep them until the field moves.
// colour_row holds 32 pixels of the particles' colour.
struct BandMarks {
  static constexpr int STRIDE = SCREEN_WIDTH / 8;
  // The marks of a band without particles, until the particles' routines
  // give theirs.
  static constexpr std::uint8_t NONE[32 * STRIDE] = {};
  const std::uint8_t* marks = NONE;
  alignas(32) std::uint8_t colour_row[32 * 4];
};

struct RenderSlots {
  Result (*convert_art)() = nullptr;
  void (*select_render_slots)() = nullptr;
  void (*convert_desktop)() = nullptr;
  void (*draw_background)(std::uint8_t* surface) = nullptr;
  void (*draw_background_cell)(std::uint8_t* surface, int column, int row) = nullptr;
  void (*draw_background_rect)(std::uint8_t* surface, int x, int y, int width,
                               int height) = nullptr;
  // The same without the particles, for what opaque art covers at once.
  void (*draw_background_plain)(std::uint8_t* surface, int x, int y, int width,
                                int height) = nullptr;
  void (*draw_particles)(std::uint8_t* surface) = nullptr;
  void (*draw_particles_cell)(std::uint8_t* surface, int column, int row) = nullptr;
  void (*draw_particles_rect)(std::uint8_t* surface, int x, int y, int width, int height) = nullptr;
  // The particles of the band of 32 rows from `top`, marked (BandMarks).
  void (*mark_particles)(int top, BandMarks& marks) = nullptr;
  // The first of `height` rows of `width` pixels of what the background
  // shows under the window rectangle at (x, y), and the distance between
  // its rows in `pitch`; null where that is not one block of memory.
  const std::uint8_t* (*background_under)(int x, int y, int width, int height,
                                          std::ptrdiff_t& pitch) = nullptr;
  void (*step_animation)() = nullptr;
  void (*blit_sprite)(const std::uint8_t* source, std::uint8_t* destination, int width,
                      int height) = nullptr;
  // Tiles in one pass, for art with transparency or translucency.
  TilesFn tiles_over = nullptr;
  void (*blit_picture)(const std::uint8_t* source, std::uint8_t* destination, int width,
                       int height) = nullptr;
};
extern RenderSlots render_slots;

Result init_display();
[[nodiscard]] int lock_surface(FrameSurface& surface);
[[nodiscard]] int unlock_surface();
void release_display();
int report_display_error(std::uint32_t code, const std::string& text);
// Restores the held surfaces after the platform took their memory; on a
// failed restore shows the boxes (the second one reading `what`) and
// returns 0 with everything released.
[[nodiscard]] int restore_lost_surfaces(const char* what);

// ---- Presenting ---------------------------------------------------------
extern std::int32_t fps_history[4];
extern std::int32_t fps_history_index;  // next entry to overwrite: the oldest
extern std::uint32_t fps_window_start;
extern std::int32_t fps_window_frames;

[[nodiscard]] int present_frame();
// What the frame composer drew since the last presentation: rectangles
// are kept inside the surface; too many of them make it the whole.
void note_drawn(int x, int y, int width, int height);
void note_drawn_whole();
const DrawnArea& drawn_area();
void clear_drawn_area();  // after each presentation
void restore_drawn_area(const DrawnArea& area);

// Drawing that gives the pixels the surface already has (the frame's
// order draws them again): when `same`, what it notes is dropped at the
// end of the scope, so that the backend does not put it on the screen.
class SameAsShown {
 public:
  explicit SameAsShown(bool same) : same_(same), saved_(drawn_area()) {}
  SameAsShown(const SameAsShown&) = delete;
  SameAsShown& operator=(const SameAsShown&) = delete;
  ~SameAsShown() {
    if (same_) restore_drawn_area(saved_);
  }

 private:
  bool same_;
  DrawnArea saved_;
};

// ---- State --------------------------------------------------------------
void reset_dd_state();

}  // namespace murel
