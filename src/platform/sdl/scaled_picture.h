// Shows a picture drawn in the program's own pixels (0x00RRGGBB) in a
// window `scale` times larger, each pixel an s x s block, through the
// window's own surface.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

namespace murel::sdl {

inline void show_picture(SDL_Window* window, const std::vector<std::uint32_t>& pixels, int width,
                         int height, int scale) {
  SDL_Surface* target = SDL_GetWindowSurface(window);
  if (target == nullptr) return;
  std::vector<std::uint32_t> big;
  const std::vector<std::uint32_t>* shown = &pixels;
  if (scale > 1) {
    const std::size_t big_width = static_cast<std::size_t>(width) * scale;
    big.resize(big_width * height * scale);
    for (int y = 0; y < height * scale; ++y) {
      std::uint32_t* row = big.data() + y * big_width;
      const std::uint32_t* in = pixels.data() + static_cast<std::size_t>(y / scale) * width;
      for (std::size_t x = 0; x < big_width; ++x) row[x] = in[x / scale];
    }
    shown = &big;
  }
  SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<std::uint32_t*>(shown->data()), width * scale, height * scale, 32,
      width * scale * 4, SDL_PIXELFORMAT_RGB888);
  if (picture == nullptr) return;
  SDL_BlitSurface(picture, nullptr, target, nullptr);
  SDL_FreeSurface(picture);
  SDL_UpdateWindowSurface(window);
}

}  // namespace murel::sdl
