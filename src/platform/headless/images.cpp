#include "platform/headless/images.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

// The stb decoder lives in this file only, with internal linkage, so no
// other part of the program can clash with its symbols.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 16384
#include <stb/stb_image.h>

namespace murel::headless {

namespace {

// How long a pipe may stay silent before the picture is given up on.
constexpr int PIPE_SILENCE_MS = 5000;

bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& out, std::string& error) {
  // Non-blocking, so a FIFO with no writer cannot hold up the open itself.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  // Asking the open descriptor rather than the path makes the answer describe the very file that
  // is about to be read.
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    return false;
  }
  const bool pipe = S_ISFIFO(st.st_mode);
  if (!pipe && !S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? "it is a folder" : "not a file (a device or a socket)";
    ::close(fd);
    return false;
  }
  // Only an early refusal for regular files. A pipe has no size to ask for, and a file can grow
  // after this, so the read loop counts the bytes again.
  if (!pipe && static_cast<std::uint64_t>(st.st_size) > MAX_PICTURE_FILE) {
    error = "file too large";
    ::close(fd);
    return false;
  }
  out.clear();
  if (!pipe) out.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buffer[65536];
  bool ok = true;
  for (;;) {
    // The descriptor is non-blocking, and reading a FIFO that has no writer returns 0, which the
    // loop below takes for the end of the file. The wait prevents that. It starts afresh for each
    // chunk, so a slow writer may take far longer than the limit in total as long as no single gap
    // reaches it.
    if (pipe) {
      // A pipe whose writer never comes, or says nothing, is given up on.
      pollfd p{fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, PIPE_SILENCE_MS);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        error = "nothing came through the pipe for " + std::to_string(PIPE_SILENCE_MS / 1000) +
                " seconds";
        ok = false;
        break;
      }
    }
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // On a pipe, EAGAIN leads back to the poll above, so the loop waits there instead of
      // spinning.
      if (errno == EINTR || errno == EAGAIN) continue;
      error = std::strerror(errno);
      ok = false;
      break;
    }
    // An empty file ends here as a success with no bytes; decode_file is what then rejects it.
    if (n == 0) break;
    // Tested before the insert, so `out` never grows past the limit even when the size was unknown
    // beforehand.
    if (out.size() + static_cast<std::size_t>(n) > MAX_PICTURE_FILE) {
      error = "file too large";
      ok = false;
      break;
    }
    out.insert(out.end(), buffer, buffer + n);
  }
  ::close(fd);
  return ok;
}

// Checks the sides first, then the total in 64 bits, so the product cannot wrap. An 8-bit grey
// picture (1 byte a pixel) is counted at 3, a 16-bit RGBA one (4 channels of 2 bytes) at 8.
bool dimensions_ok(int width, int height, int bytes_per_pixel, std::string& error) {
  if (width < 1 || height < 1 || width > MAX_PICTURE_SIDE || height > MAX_PICTURE_SIDE) {
    error = "picture size " + std::to_string(width) + " x " + std::to_string(height) +
            " out of range (1 to " + std::to_string(MAX_PICTURE_SIDE) + " a side)";
    return false;
  }
  // Counted in the file's own layout and in the 8-bit RGB kept of it,
  // whichever is larger.
  const std::uint64_t bytes = static_cast<std::uint64_t>(width) *
                              static_cast<std::uint64_t>(height) *
                              static_cast<std::uint64_t>(std::max(bytes_per_pixel, 3));
  if (bytes > MAX_PICTURE_BYTES) {
    error = "picture " + std::to_string(width) + " x " + std::to_string(height) + " at " +
            std::to_string(bytes_per_pixel) + " bytes a pixel decodes to " +
            std::to_string(bytes >> 20) + " MiB, more than the " +
            std::to_string(MAX_PICTURE_BYTES >> 20) + " MiB a picture may take";
    return false;
  }
  return true;
}

// stb_image remembers only its latest failure, so this has to be called straight after the stb
// call that failed. "outofmem" is the text stb uses for a failed allocation, which says nothing
// bad about the file itself.
std::string png_failure() {
  const char* why = stbi_failure_reason();
  if (why != nullptr && std::strcmp(why, "outofmem") == 0)
    return "not enough memory for the picture";
  return std::string("bad PNG: ") + (why != nullptr ? why : "cannot be decoded");
}

// Works in two passes: the header alone gives the size to check, and only then does stb allocate
// and decode the pixels.
bool decode_png(const std::vector<std::uint8_t>& file, RgbImage& out, std::string& error) {
  // stb takes the length as an int, so a longer buffer could not be described to it.
  if (file.size() > static_cast<std::size_t>(INT32_MAX)) {
    error = "file too large";
    return false;
  }
  const int size = static_cast<int>(file.size());
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(file.data(), size, &w, &h, &channels)) {
    error = png_failure();
    return false;
  }
  // stb decodes 16-bit samples at full width before it reduces them to 8, so they count double
  // towards the memory limit.
  const int depth = stbi_is_16_bit_from_memory(file.data(), size) ? 2 : 1;
  if (!dimensions_ok(w, h, channels * depth, error)) return false;
  // The final 3 asks for RGB whatever the file holds; `channels` still receives the file's own
  // count.
  stbi_uc* pixels = stbi_load_from_memory(file.data(), size, &w, &h, &channels, 3);
  if (pixels == nullptr) {
    error = png_failure();
    return false;
  }
  if (!dimensions_ok(w, h, 3, error)) {  // the header lied about the size
    stbi_image_free(pixels);
    return false;
  }
  out.width = w;
  out.height = h;
  // Caught here rather than left to load_picture, because the buffer from stb has to be freed
  // first.
  try {
    out.rgb.assign(pixels, pixels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
  } catch (const std::bad_alloc&) {
    stbi_image_free(pixels);
    error = "not enough memory for the picture";
    return false;
  }
  stbi_image_free(pixels);
  return true;
}

// ---- The built-in desktop ------------------------------------------------
// Painted a run of a row at a time: a shape's inside is worked out for its
// corners only, and the landscape's colours that hang on the row or the
// column alone once for the row or the column. Every pixel comes out as a
// test against each shape at each pixel would paint it.

struct Rgb {
  // Plain ints rather than bytes, so the differences in mix can be negative; Canvas::set clamps to
  // 0..255 when a colour is stored.
  int r, g, b;
};

// Gives `a` at t = 0 and `b` at t = range, which must not be 0. It multiplies before dividing to
// keep precision: from 18 to 236 at 350 of 700 is 18 + 218 * 350 / 700 = 127. `t` is not clamped,
// so callers keep it within the range.
Rgb mix(Rgb a, Rgb b, int t, int range) {
  return {a.r + (b.r - a.r) * t / range, a.g + (b.g - a.g) * t / range,
          a.b + (b.b - a.b) * t / range};
}

struct Bytes {
  std::uint8_t c[3];
};
Bytes bytes_of(Rgb c) {
  return {{static_cast<std::uint8_t>(std::clamp(c.r, 0, 255)),
           static_cast<std::uint8_t>(std::clamp(c.g, 0, 255)),
           static_cast<std::uint8_t>(std::clamp(c.b, 0, 255))}};
}

// A channel in a shadow: three fifths of its value.
constexpr auto kShaded = [] {
  std::array<std::uint8_t, 256> t{};
  for (int v = 0; v < 256; ++v)
    t[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v * 3 / 5);
  return t;
}();

class Canvas {
 public:
  Canvas(int width, int height) : image_{width, height, {}} {
    image_.rgb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
  }

  Rgb get(int x, int y) const {
    const std::uint8_t* p = at(x, y);
    return {p[0], p[1], p[2]};
  }
  void set(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= image_.width || y >= image_.height) return;
    const Bytes b = bytes_of(c);
    std::memcpy(at(x, y), b.c, 3);
  }
  // Columns x0 to x1 - 1 of row y, as far as they are in the picture.
  void run(int y, int x0, int x1, Rgb c) {
    if (y < 0 || y >= image_.height) return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, image_.width);
    if (x0 >= x1) return;
    const Bytes b = bytes_of(c);
    std::uint8_t* p = at(x0, y);
    const std::size_t bytes = static_cast<std::size_t>(x1 - x0) * 3;
    std::memcpy(p, b.c, 3);
    // The pixels written so far, copied after themselves.
    for (std::size_t done = 3; done < bytes; done *= 2) {
      std::memcpy(p + done, p, std::min(done, bytes - done));
    }
  }
  // A rectangle with corners rounded by `radius`. Only the columns of the
  // corners can be outside: between them every row is inside.
  void fill(int x0, int y0, int w, int h, Rgb c, int radius = 0) {
    const int middle_end = std::max(radius, w - radius);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < std::min(radius, w); ++x) {
        if (inside_rounded(x, y, w, h, radius)) set(x0 + x, y0 + y, c);
      }
      if (radius < w - radius) run(y0 + y, x0 + radius, x0 + w - radius, c);
      for (int x = middle_end; x < w; ++x) {
        if (inside_rounded(x, y, w, h, radius)) set(x0 + x, y0 + y, c);
      }
    }
  }
  // Halves the brightness under a rectangle: the soft shadow of a window.
  void shade(int x0, int y0, int w, int h, int radius) {
    const int left = std::max(x0, 0), right = std::min(x0 + w, image_.width);
    for (int y = std::max(y0, 0); y < std::min(y0 + h, image_.height); ++y) {
      for (int x = left; x < right; ++x) {
        const int rx = x - x0;
        const bool corner = rx < radius || rx >= w - radius;
        if (corner && !inside_rounded(rx, y - y0, w, h, radius)) continue;
        std::uint8_t* p = at(x, y);
        for (int k = 0; k < 3; ++k) p[k] = kShaded[p[k]];
      }
    }
  }
  std::uint8_t* row(int y) { return at(0, y); }
  RgbImage take() { return std::move(image_); }
  int width() const { return image_.width; }
  int height() const { return image_.height; }

 private:
  // cx and cy say how far the point reaches into a corner zone, and are 0 between the zones, so
  // only the corners can fail the circle test. With r = 6, point (0, 0) gives 36 + 36 > 36 and is
  // outside, while (0, 6) gives 36 + 0 and is inside. With r = 0 the whole rectangle passes.
  static bool inside_rounded(int x, int y, int w, int h, int r) {
    const int cx = x < r ? r - x : x >= w - r ? x - (w - r - 1) : 0;
    const int cy = y < r ? r - y : y >= h - r ? y - (h - r - 1) : 0;
    return cx * cx + cy * cy <= r * r;
  }
  std::uint8_t* at(int x, int y) {
    return image_.rgb.data() + (static_cast<std::size_t>(y) * image_.width + x) * 3;
  }
  const std::uint8_t* at(int x, int y) const {
    return image_.rgb.data() + (static_cast<std::size_t>(y) * image_.width + x) * 3;
  }
  RgbImage image_;
};

// Evening sky, sun and three ranges of hills. A pixel of a range's hill
// (at or below its top in that column) takes the range's colour mixed
// towards the ground by its depth below the top; a later range covers an
// earlier one; elsewhere the sky of the row, with the sun and its glow.
void paint_landscape(Canvas& c) {
  const int horizon = 700;
  const Rgb top{18, 32, 74}, low{236, 140, 96}, ground{40, 34, 52};
  const int sun_x = 1100, sun_y = 330, sun_r = 84, halo_r = 170;
  struct Range {
    int base, period, amplitude, offset;
    Rgb colour;
  };
  constexpr int kRanges = 3, kDeepest = 200;
  const Range ranges[kRanges] = {{660, 420, 90, 130, {112, 78, 124}},
                                 {745, 300, 110, 40, {66, 52, 98}},
                                 {860, 520, 140, 300, {34, 34, 62}}};
  const int width = c.width();
  // Each range's top row in each column, and its colours by depth.
  std::vector<int> tops(static_cast<std::size_t>(kRanges) * width);
  Bytes by_depth[kRanges][kDeepest + 1];
  // The highest top of any range in each column, and in any column.
  std::vector<int> highest(static_cast<std::size_t>(width), c.height());
  int first_hill_row = c.height();
  for (int k = 0; k < kRanges; ++k) {
    const Range& r = ranges[k];
    for (int x = 0; x < width; ++x) {
      const int t = (x + r.offset) % r.period;
      const int height = r.amplitude * 4 * t / r.period * (r.period - t) / r.period;
      tops[static_cast<std::size_t>(k) * width + x] = r.base - height;
      highest[static_cast<std::size_t>(x)] =
          std::min(highest[static_cast<std::size_t>(x)], r.base - height);
      first_hill_row = std::min(first_hill_row, r.base - height);
    }
    for (int d = 0; d <= kDeepest; ++d) by_depth[k][d] = bytes_of(mix(r.colour, ground, d, 400));
  }
  for (int y = 0; y < c.height(); ++y) {
    Rgb sky = y < horizon ? mix(top, low, y, horizon) : mix(low, ground, y - horizon, 60);
    if (y >= horizon + 60) sky = ground;
    c.run(y, 0, width, sky);
    const int dy = y - sun_y;
    if (dy * dy <= halo_r * halo_r) {
      for (int x = std::max(sun_x - halo_r, 0); x <= std::min(sun_x + halo_r, width - 1); ++x) {
        const int dx = x - sun_x, d2 = dx * dx + dy * dy;
        if (d2 <= sun_r * sun_r) {
          c.set(x, y, mix({255, 236, 170}, {255, 190, 120}, dy + sun_r, 2 * sun_r));
        } else if (d2 <= halo_r * halo_r) {
          // The glow fades with the squared distance: no square roots needed.
          const int t = halo_r * halo_r - d2, range = halo_r * halo_r - sun_r * sun_r;
          c.set(x, y, mix(sky, {255, 200, 140}, t * 3 / 5, range));
        }
      }
    }
    if (y < first_hill_row) continue;
    std::uint8_t* p = c.row(y);
    for (int x = 0; x < width; ++x, p += 3) {
      if (y < highest[static_cast<std::size_t>(x)]) continue;
      for (int k = kRanges - 1; k >= 0; --k) {
        const int depth = y - tops[static_cast<std::size_t>(k) * width + x];
        if (depth < 0) continue;
        std::memcpy(p, by_depth[k][std::min(depth, kDeepest)].c, 3);
        break;
      }
    }
  }
}

// A window with a title bar, its three buttons and a drop shadow.
void paint_window(Canvas& c, int x, int y, int w, int h, Rgb title_from, Rgb title_to) {
  // The shadow darkens what is already on the canvas, so it must come before the window's own
  // fills.
  c.shade(x + 8, y + 10, w, h, 6);
  c.fill(x, y, w, h, {70, 72, 84}, 5);
  c.fill(x + 1, y + 1, w - 2, h - 2, {238, 238, 234}, 4);
  for (int i = 0; i < 26; ++i) c.fill(x + 1, y + 1 + i, w - 2, 1, mix(title_from, title_to, i, 26));
  // Counted from the right edge: button 0 is the rightmost, and each next one sits 22 pixels
  // further left.
  for (int i = 0; i < 3; ++i) {
    const Rgb button = i == 0 ? Rgb{226, 86, 72} : i == 1 ? Rgb{236, 190, 70} : Rgb{96, 190, 90};
    c.fill(x + w - 24 - 22 * i, y + 6, 14, 14, button, 7);
  }
  c.fill(x + 10, y + 9, w / 3, 8, {240, 244, 255}, 3);  // the title text
}

// Lines of "text" of lengths that vary like prose.
void paint_text(Canvas& c, int x, int y, int w, int lines) {
  for (int i = 0; i < lines; ++i) {
    const int length = w * (55 + (i * 37 + 11) % 45) / 100;
    c.fill(x, y + 18 * i, i % 7 == 6 ? length / 3 : length, 7, {150, 152, 160}, 3);
  }
}

void paint_chart(Canvas& c, int x, int y, int w, int h) {
  c.fill(x, y, w, h, {250, 250, 248});
  for (int gy = y; gy < y + h; gy += 30) c.fill(x, gy, w, 1, {214, 216, 222});
  const Rgb colours[] = {{66, 133, 214}, {232, 120, 60}, {90, 178, 100}, {170, 92, 190}};
  const int bars = 12, slot = w / bars;
  for (int i = 0; i < bars; ++i) {
    // Heights run from 25 to 94 percent of the chart. At h = 256, bar 0 gets 25 + 17 = 42 percent,
    // or 107 pixels, and bar 1 gets 25 percent, or 64.
    const int bh = h * (25 + (i * 53 + 17) % 70) / 100;
    c.fill(x + i * slot + 6, y + h - bh, slot - 12, bh, colours[i % 4], 2);
  }
}

void paint_icons(Canvas& c) {
  const Rgb colours[] = {{80, 150, 230},  {240, 190, 70},  {110, 190, 120},
                         {220, 100, 110}, {160, 120, 210}, {90, 200, 200}};
  // Each icon is stacked from a dark plate, a coloured face 2 pixels in, a paler centre and a
  // label bar below.
  for (int i = 0; i < 6; ++i) {
    const int y = 24 + 100 * i;
    c.fill(32, y, 56, 56, {20, 24, 40}, 12);
    c.fill(34, y + 2, 52, 52, colours[i], 11);
    c.fill(46, y + 14, 28, 28, mix(colours[i], {255, 255, 255}, 2, 3), 6);
    c.fill(24, y + 64, 72, 8, {232, 232, 240}, 4);
  }
}

void paint_taskbar(Canvas& c) {
  // Measured from the bottom edge, so the bar follows the height of the canvas.
  const int top = c.height() - 40;
  c.fill(0, top, c.width(), 40, {28, 30, 40});
  c.fill(0, top, c.width(), 1, {88, 92, 110});
  c.fill(6, top + 6, 96, 28, {58, 142, 84}, 6);
  for (int i = 0; i < 3; ++i) c.fill(116 + 170 * i, top + 6, 160, 28, {52, 56, 72}, 4);
  c.fill(c.width() - 100, top + 6, 92, 28, {44, 46, 58}, 4);
}

}  // namespace

namespace {

// The header of a binary PPM: its size and where the pixels begin. `file`
// may be only the start of the file.
bool ppm_header(const std::vector<std::uint8_t>& file, long& w, long& h, std::size_t& pos,
                std::string& error) {
  auto is_space = [](std::uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  pos = 2;
  // The next header number, past blanks and # comments.
  auto number = [&](long& value) {
    for (;;) {
      while (pos < file.size() && is_space(file[pos])) ++pos;
      if (pos < file.size() && file[pos] == '#') {
        while (pos < file.size() && file[pos] != '\n') ++pos;
        continue;
      }
      break;
    }
    const std::size_t start = pos;
    value = 0;
    while (pos < file.size() && file[pos] >= '0' && file[pos] <= '9' && pos - start < 9) {
      value = value * 10 + (file[pos] - '0');
      ++pos;
    }
    return pos > start && (pos >= file.size() || !(file[pos] >= '0' && file[pos] <= '9'));
  };
  if (file.size() < 2 || file[0] != 'P' || file[1] != '6') {
    error = "not a binary PPM (P6)";
    return false;
  }
  long maxval = 0;
  if (!number(w) || !number(h) || !number(maxval)) {
    error = "bad PPM header";
    return false;
  }
  if (maxval != 255) {
    error = "PPM maxval " + std::to_string(maxval) + ", only 255 is read";
    return false;
  }
  if (!dimensions_ok(static_cast<int>(w), static_cast<int>(h), 3, error)) return false;
  if (pos >= file.size() || !is_space(file[pos])) {
    error = "bad PPM header";
    return false;
  }
  ++pos;  // the one blank before the pixels
  return true;
}

}  // namespace

bool decode_ppm(const std::vector<std::uint8_t>& file, RgbImage& out, std::string& error) {
  long w = 0, h = 0;
  std::size_t pos = 0;
  if (!ppm_header(file, w, h, pos, error)) return false;
  const std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3;
  if (file.size() - pos < bytes) {
    error = "PPM pixel data cut short";
    return false;
  }
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  out.rgb.assign(file.begin() + static_cast<std::ptrdiff_t>(pos),
                 file.begin() + static_cast<std::ptrdiff_t>(pos + bytes));
  return true;
}

namespace {

// The content alone decides the decoder; the file's name plays no part.
bool decode_file(const std::vector<std::uint8_t>& file, RgbImage& out, std::string& error) {
  static const std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() >= 8 && std::memcmp(file.data(), png_signature, 8) == 0) {
    return decode_png(file, out, error);
  }
  if (file.size() >= 2 && file[0] == 'P' && file[1] == '6') return decode_ppm(file, out, error);
  error = "neither a binary PPM (P6) nor a PNG picture";
  return false;
}

}  // namespace

// Running out of memory anywhere in here is a picture that cannot be used,
// not the end of the program.
bool load_picture(const std::string& path, RgbImage& out, std::string& error) {
  try {
    std::vector<std::uint8_t> file;
    return read_whole_file(path, file, error) && decode_file(file, out, error);
  } catch (const std::bad_alloc&) {
    // Drops whatever a decoder had already put in `out`, so no half-filled picture remains.
    out = {};
    error = "not enough memory for the picture";
    return false;
  }
}

PictureCheck check_picture(const std::string& path, int& width, int& height, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = std::strerror(errno);
    return PictureCheck::bad;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    return PictureCheck::bad;
  }
  if (S_ISFIFO(st.st_mode)) {
    // What a pipe gives can be read only once: all of it, now.
    ::close(fd);
    return PictureCheck::load_now;
  }
  if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? "it is a folder" : "not a file (a device or a socket)";
    ::close(fd);
    return PictureCheck::bad;
  }
  const std::uint64_t file_size = static_cast<std::uint64_t>(st.st_size);
  if (file_size > MAX_PICTURE_FILE) {
    error = "file too large";
    ::close(fd);
    return PictureCheck::bad;
  }
  // The headers both formats begin with fit in this much.
  std::vector<std::uint8_t> head(
      static_cast<std::size_t>(std::min<std::uint64_t>(file_size, 65536)));
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      error = std::strerror(errno);
      ::close(fd);
      return PictureCheck::bad;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  head.resize(got);
  static const std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (head.size() >= 8 && std::memcmp(head.data(), png_signature, 8) == 0) {
    int channels = 0;
    const int size = static_cast<int>(head.size());
    if (!stbi_info_from_memory(head.data(), size, &width, &height, &channels)) {
      error = png_failure();
      return PictureCheck::bad;
    }
    const int depth = stbi_is_16_bit_from_memory(head.data(), size) ? 2 : 1;
    return dimensions_ok(width, height, channels * depth, error) ? PictureCheck::good
                                                                 : PictureCheck::bad;
  }
  if (head.size() >= 2 && head[0] == 'P' && head[1] == '6') {
    long w = 0, h = 0;
    std::size_t pos = 0;
    if (!ppm_header(head, w, h, pos, error)) {
      // A header longer than the part read (comments): the whole file
      // decides.
      return got < file_size ? PictureCheck::load_now : PictureCheck::bad;
    }
    if (file_size - pos < static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * 3) {
      error = "PPM pixel data cut short";
      return PictureCheck::bad;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return PictureCheck::good;
  }
  error = "neither a binary PPM (P6) nor a PNG picture";
  return PictureCheck::bad;
}

bool decode_picture(const std::vector<std::uint8_t>& file, RgbImage& out, std::string& error) {
  try {
    return decode_file(file, out, error);
  } catch (const std::bad_alloc&) {
    out = {};
    error = "not enough memory for the picture";
    return false;
  }
}

// The second window overlaps the lower right of the first, so each window's contents are painted
// before the next window.
RgbImage builtin_desktop() {
  Canvas c(1280, 1024);
  paint_landscape(c);
  paint_icons(c);
  paint_window(c, 180, 140, 560, 360, {38, 86, 196}, {92, 150, 232});
  paint_text(c, 204, 186, 500, 16);
  paint_window(c, 620, 420, 480, 320, {24, 128, 128}, {70, 190, 170});
  paint_chart(c, 640, 462, 440, 256);
  paint_taskbar(c);
  return c.take();
}

// Formats 0 and 1 are 16-bit words (5-5-5 and 5-6-5), 2 is three bytes, and any higher value is
// taken as four.
int format_bytes_per_pixel(int format) { return format <= 1 ? 2 : format == 2 ? 3 : 4; }

void pixel_to_rgb(int format, const std::uint8_t* p, std::uint8_t rgb[3]) {
  const unsigned word = p[0] | static_cast<unsigned>(p[1]) << 8;
  // Repeating the high bits at the bottom stretches the value over the full range: 31 becomes 255,
  // where a plain shift would stop at 248.
  auto five = [](unsigned v) { return static_cast<std::uint8_t>(v << 3 | v >> 2); };
  auto six = [](unsigned v) { return static_cast<std::uint8_t>(v << 2 | v >> 4); };
  switch (format) {
    case 0:
      rgb[0] = five(word >> 10 & 31);
      rgb[1] = five(word >> 5 & 31);
      rgb[2] = five(word & 31);
      break;
    case 1:
      rgb[0] = five(word >> 11 & 31);
      rgb[1] = six(word >> 5 & 63);
      rgb[2] = five(word & 31);
      break;
    default:
      rgb[0] = p[2];
      rgb[1] = p[1];
      rgb[2] = p[0];
      break;
  }
}

// The reverse of pixel_to_rgb, dropping the low bits in the 16-bit formats: a red of 130 is stored
// as 16 and reads back as 132.
void rgb_to_pixel(int format, const std::uint8_t rgb[3], std::uint8_t* p) {
  unsigned word = 0;
  switch (format) {
    case 0: word = (rgb[0] >> 3u) << 10 | (rgb[1] >> 3u) << 5 | (rgb[2] >> 3u); break;
    case 1: word = (rgb[0] >> 3u) << 11 | (rgb[1] >> 2u) << 5 | (rgb[2] >> 3u); break;
    default:
      p[0] = rgb[2];
      p[1] = rgb[1];
      p[2] = rgb[0];
      // Only format 3 has a fourth byte; in format 2 that byte would belong to the next pixel.
      if (format == 3) p[3] = 0;
      return;
  }
  p[0] = static_cast<std::uint8_t>(word);
  p[1] = static_cast<std::uint8_t>(word >> 8);
}

}  // namespace murel::headless
