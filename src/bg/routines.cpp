// The per-format work on the desktop picture: the fade and flip that turn
// the raw capture into the screen's format, and the background routines
// that paint the solid colour or copy the picture from under the window.
// Each is written once over the format traits and instantiated per format.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <new>

#include "bg/bg.h"
#include "dd/dd.h"
#include "dd/pixel.h"
#include "game/game.h"
#include "platform/platform.h"

namespace murel {

namespace {

// The fade of one raw pixel into the format. The raw 16-bit capture is
// 1:5:5:5 on both 16-bit formats.
template <class F>
constexpr std::uint32_t fade(std::uint32_t p) {
  if constexpr (F::index == PF_1555) {
    // Halving keeps every field below its top bit, so setting that bit and
    // subtracting never borrows across fields.
    return (((p >> 1) | 0x4210u) - 0x0C60u) & 0x7FFFu;
  } else if constexpr (F::index == PF_565) {
    // Green gains its sixth bit: the 5-bit value is kept whole.
    const std::uint32_t r = (p >> 10) & 31, g = (p >> 5) & 31, b = p & 31;
    return ((13 + r / 2) << 11) | ((26 + g) << 5) | (16 + b / 2);
  } else if constexpr (F::index == PF_888) {
    return ((p >> 1) | 0x808080u) - 0x1F1F00u;
  } else {
    // The unused fourth byte is halved along with the rest.
    return ((p >> 1) | 0x808080u) - 0x181800u;
  }
}

std::ptrdiff_t pitch() { return surface_pitch; }

bool inside_window(int x, int y, int width, int height) {
  return x >= 0 && y >= 0 && width > 0 && height > 0 && x <= SCREEN_WIDTH - width &&
         y <= SCREEN_HEIGHT - height;
}

// The picture is only read when it is there and holds pixels of this
// format's size; anything else would read past its end.
template <class F>
bool image_fits() {
  return desktop_image.pixels && desktop_image.bits_per_pixel == 8 * F::bpp && desktop_width > 0 &&
         desktop_height > 0;
}

// ---- Fade and flip -------------------------------------------------------

template <class F>
void convert_desktop_as() {
  if (!image_fits<F>()) return;
  constexpr std::size_t bpp = F::bpp;
  const std::size_t row_bytes = static_cast<std::size_t>(desktop_width) * bpp;
  const std::size_t rows = static_cast<std::size_t>(desktop_height);
  std::uint8_t* const image = desktop_image.pixels.get();

  std::uint8_t* const end = image + row_bytes * rows;
  for (std::uint8_t* p = image; p != end; p += bpp) {
    store_pixel<F::bpp>(p, fade<F>(load_pixel<F::bpp>(p)));
  }

  // The capture arrives bottom-up. Without the row buffer the picture
  // stays upside down, which is better than no picture.
  std::unique_ptr<std::uint8_t[]> swap(new (std::nothrow) std::uint8_t[row_bytes]);
  if (!swap) return;
  for (std::size_t i = 0; i < rows / 2; ++i) {
    std::uint8_t* const top = image + i * row_bytes;
    std::uint8_t* const bottom = image + (rows - 1 - i) * row_bytes;
    std::memcpy(swap.get(), top, row_bytes);
    std::memcpy(top, bottom, row_bytes);
    std::memcpy(bottom, swap.get(), row_bytes);
  }
}

// ---- Painting ------------------------------------------------------------

template <class F>
void fill_row(std::uint8_t* dst, std::ptrdiff_t count) {
  if constexpr (F::bpp == 2) {
    const std::uint32_t pair = F::background | (F::background << 16);
    std::ptrdiff_t i = 0;
    for (; i + 1 < count; i += 2) std::memcpy(dst + 2 * i, &pair, 4);
    if (i < count) store_pixel<2>(dst + 2 * i, F::background);
  } else {
    for (std::ptrdiff_t i = 0; i < count; ++i) store_pixel<F::bpp>(dst + i * F::bpp, F::background);
  }
}

template <class F>
struct SolidKind {
  using Traits = F;
  // The first row is filled pixel by pixel (pairs on 16-bit formats); the
  // others are block copies of it.
  static void paint(std::uint8_t* dst, int /*window_x*/, int /*window_y*/, int width, int height) {
    if (height <= 0) return;
    fill_row<F>(dst, width);
    const std::size_t row = static_cast<std::size_t>(width) * F::bpp;
    for (int j = 1; j < height; ++j) copy_row(dst + j * pitch(), dst, row);
  }
  // One row of the colour as wide as the window, read again for every row.
  static const std::uint8_t* under(int x, int y, int width, int height, std::ptrdiff_t& row_pitch) {
    static const auto row = [] {
      std::array<std::uint8_t, SCREEN_WIDTH * F::bpp> r{};
      fill_row<F>(r.data(), SCREEN_WIDTH);
      return r;
    }();
    if (!inside_window(x, y, width, height)) return nullptr;
    row_pitch = 0;
    return row.data() + x * F::bpp;
  }
};

// The block of the picture under window pixel (window_x, window_y). What
// lies outside the picture (a desktop smaller than the window, or a window
// partly off the screen) gets the solid colour instead of a read past the
// image.
template <class F>
struct CopyKind {
  using Traits = F;
  static void paint(std::uint8_t* dst, int window_x, int window_y, int width, int height) {
    if (!image_fits<F>()) {
      SolidKind<F>::paint(dst, window_x, window_y, width, height);
      return;
    }
    constexpr std::ptrdiff_t bpp = F::bpp;
    const Point screen = g_platform->client_to_screen({window_x, window_y});
    const std::ptrdiff_t sx = screen.x, sy = screen.y, w = width;
    const std::ptrdiff_t dw = desktop_width, dh = desktop_height;
    const std::ptrdiff_t left = std::clamp<std::ptrdiff_t>(sx, 0, dw);
    const std::ptrdiff_t right = std::max(left, std::clamp<std::ptrdiff_t>(sx + w, 0, dw));
    const std::ptrdiff_t lead = std::min(left - sx, w);
    const std::ptrdiff_t inside = right - left;
    const std::uint8_t* const image = desktop_image.pixels.get();
    for (std::ptrdiff_t j = 0; j < height; ++j) {
      std::uint8_t* const d = dst + j * pitch();
      const std::ptrdiff_t row = sy + j;
      if (row < 0 || row >= dh || inside == 0) {
        fill_row<F>(d, w);
        continue;
      }
      fill_row<F>(d, lead);
      copy_row(d + lead * bpp, image + (row * dw + left) * bpp,
               static_cast<std::size_t>(inside * bpp));
      fill_row<F>(d + (lead + inside) * bpp, w - lead - inside);
    }
  }
  // The picture's own rows, where the rectangle lies wholly inside it.
  static const std::uint8_t* under(int x, int y, int width, int height, std::ptrdiff_t& row_pitch) {
    if (!image_fits<F>()) return SolidKind<F>::under(x, y, width, height, row_pitch);
    if (!inside_window(x, y, width, height)) return nullptr;
    const Point screen = g_platform->client_to_screen({x, y});
    if (screen.x < 0 || screen.y < 0 || std::int64_t{screen.x} + width > desktop_width ||
        std::int64_t{screen.y} + height > desktop_height) {
      return nullptr;
    }
    row_pitch = std::ptrdiff_t{desktop_width} * F::bpp;
    return desktop_image.pixels.get() + (screen.y * row_pitch + std::ptrdiff_t{screen.x} * F::bpp);
  }
};

// Paints the window rectangle, kept inside the 640 x 480 surface; the
// particle members make their own area test, so they get the caller's
// arguments unchanged.
template <class K>
void paint_area(std::uint8_t* surface, int x, int y, int width, int height) {
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = static_cast<int>(std::min<std::int64_t>(std::int64_t{x} + width, SCREEN_WIDTH));
  const int y1 = static_cast<int>(std::min<std::int64_t>(std::int64_t{y} + height, SCREEN_HEIGHT));
  if (x1 <= x0 || y1 <= y0) return;
  K::paint(surface + y0 * pitch() + x0 * K::Traits::bpp, x0, y0, x1 - x0, y1 - y0);
}

bool particles_on() { return (options & OPT_ANIM_MASK) != 0; }

template <class K>
void paint_whole(std::uint8_t* surface) {
  note_drawn_whole();
  paint_area<K>(surface, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
  if (particles_on() && render_slots.draw_particles) render_slots.draw_particles(surface);
}

template <class K>
void paint_cell(std::uint8_t* surface, int column, int row) {
  note_drawn(cell_left(column), cell_top(row), CELL_SIZE, CELL_SIZE);
  paint_area<K>(surface, cell_left(column), cell_top(row), CELL_SIZE, CELL_SIZE);
  if (particles_on() && render_slots.draw_particles_cell) {
    render_slots.draw_particles_cell(surface, column, row);
  }
}

template <class K>
void paint_rect(std::uint8_t* surface, int x, int y, int width, int height) {
  note_drawn(x, y, width, height);
  paint_area<K>(surface, x, y, width, height);
  if (particles_on() && render_slots.draw_particles_rect) {
    render_slots.draw_particles_rect(surface, x, y, width, height);
  }
}

// The picture or colour alone, without the particles over it.
template <class K>
void paint_plain(std::uint8_t* surface, int x, int y, int width, int height) {
  note_drawn(x, y, width, height);
  paint_area<K>(surface, x, y, width, height);
}

template <class K>
BackgroundRoutines routines_of() {
  return {paint_whole<K>, paint_cell<K>, paint_rect<K>, paint_plain<K>, K::under};
}

}  // namespace

void (*desktop_converter(std::int32_t format))() {
  return with_format(format, []<class F>() -> void (*)() { return convert_desktop_as<F>; });
}

BackgroundRoutines solid_background(std::int32_t format) {
  return with_format(format, []<class F>() { return routines_of<SolidKind<F>>(); });
}

BackgroundRoutines desktop_background(std::int32_t format) {
  return with_format(format, []<class F>() { return routines_of<CopyKind<F>>(); });
}

}  // namespace murel
