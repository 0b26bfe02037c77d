// Pixels of a run-time size in a byte buffer, written out plainly so that
// the tests do not check the drawing code with its own helpers.
#pragma once

#include <cstdint>

namespace murel_support {

// The little-endian value of the `bytes` bytes at p.
inline std::uint32_t load(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= std::uint32_t{p[i]} << (8 * i);
  return v;
}

inline void store(std::uint8_t* p, int bytes, std::uint32_t v) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace murel_support
