// Pictures of the headless backend: the desktop it pretends to show (read
// from a PPM or PNG file, or the built-in one) and the pixels of the
// surface's own formats that its frame files hold. Writing PNG files and
// the capture layout are the image library's (image/image.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"

namespace murel::headless {

// The largest picture side accepted, so a damaged header cannot ask for
// gigabytes.
constexpr int MAX_PICTURE_SIDE = 16384;
// The most a picture may take decoded: width x height x bytes per pixel,
// counted in the file's own layout (8 for 16-bit RGBA) and in the 3 bytes
// of the RGB kept of it, whichever is larger. Checked before decoding.
constexpr std::uint64_t MAX_PICTURE_BYTES = std::uint64_t{256} << 20;
// The largest picture file read at all.
constexpr std::size_t MAX_PICTURE_FILE = std::size_t{256} << 20;

// Binary PPM (P6, maxval 255) or PNG, from a file or a pipe (a silent pipe
// is given up on after a few seconds); false with a reason in `error`, also
// for a folder, a device, or a picture that does not fit in memory.
bool load_picture(const std::string& path, RgbImage& out, std::string& error);
// A picture file's header only, for one read later: `good` with its size
// when the header promises a picture load_picture can take (the pixels
// themselves are not read), `bad` with a reason, `load_now` for a file
// that can be read only once (a pipe) or whose header this part cannot
// tell: load it whole now.
enum class PictureCheck { good, bad, load_now };
PictureCheck check_picture(const std::string& path, int& width, int& height, std::string& error);
// The same for a file already read.
bool decode_picture(const std::vector<std::uint8_t>& file, RgbImage& out, std::string& error);
bool decode_ppm(const std::vector<std::uint8_t>& file, RgbImage& out, std::string& error);
// The built-in 1280 x 1024 desktop: computed, the same on every run.
RgbImage builtin_desktop();

// The four pixel formats of the display (0 1:5:5:5, 1 5:6:5, 2 B,G,R,
// 3 B,G,R,X), little-endian.
int format_bytes_per_pixel(int format);
void pixel_to_rgb(int format, const std::uint8_t* pixel, std::uint8_t rgb[3]);
void rgb_to_pixel(int format, const std::uint8_t rgb[3], std::uint8_t* pixel);

}  // namespace murel::headless
