// The four pixel formats as a surface description reports them: bit count
// and channel masks, by PixelFormat number (1:5:5:5, 5:6:5, 8:8:8, 8:8:8:8).
#pragma once

#include <cstdint>

namespace murel {

struct FormatMasks {
  std::uint32_t red, green, blue, bit_count;
};
constexpr FormatMasks FORMAT_MASKS[4] = {
    {0x7C00, 0x03E0, 0x001F, 16},
    {0xF800, 0x07E0, 0x001F, 16},
    {0xFF0000, 0x00FF00, 0x0000FF, 24},
    {0xFF0000, 0x00FF00, 0x0000FF, 32},
};

}  // namespace murel
