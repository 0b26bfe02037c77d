// The least a desktop program showing a CPU-drawn 640 x 480 frame must
// do: a window whose own surface (no GL renderer behind it) gets one whole
// frame copied into it and put on the screen at each vertical blank of a
// 60 Hz grid, as murel paces its frames. scripts/bench_desktop.sh measures
// its CPU time beside murel's over the same seconds.
//
// At a scale of 2 or more the window is that many times 640 x 480 and the
// frame, in the window's format, is enlarged into it as SDL does it
// (SDL_BlitScaled), beside murel at the same --scale.
//
//   murel_sdl_presenter [seconds [scale]]   (seconds 0 or none: until the
//                                            window is closed; scale 1)
#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 0;
  const int scale = argc > 2 ? std::atoi(argv[2]) : 1;
  if (scale < 1 || scale > 8) {
    SDL_Log("scale: 1 to 8");
    return 2;
  }
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    SDL_Log("SDL_Init: %s", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("murel presenter", SDL_WINDOWPOS_UNDEFINED,
                                        SDL_WINDOWPOS_UNDEFINED, 640 * scale, 480 * scale, 0);
  SDL_Surface* surface = window != nullptr ? SDL_GetWindowSurface(window) : nullptr;
  if (surface == nullptr) {
    SDL_Log("window: %s", SDL_GetError());
    return 1;
  }
  // A frame in the window's own format: a gradient, so that no row is
  // like another.
  const int bpp = surface->format->BytesPerPixel;
  const std::size_t row = static_cast<std::size_t>(640) * bpp;
  std::vector<std::uint8_t> frame(row * 480);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7 / 5);
  SDL_Surface* picture =
      SDL_CreateRGBSurfaceWithFormatFrom(frame.data(), 640, 480, surface->format->BitsPerPixel,
                                         static_cast<int>(row), surface->format->format);
  if (picture == nullptr) {
    SDL_Log("frame: %s", SDL_GetError());
    return 1;
  }

  const Uint64 frequency = SDL_GetPerformanceFrequency(), origin = SDL_GetPerformanceCounter();
  const Uint64 end = seconds > 0 ? origin + static_cast<Uint64>(seconds * frequency) : 0;
  for (Uint64 k = 1;; ++k) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT) return 0;
      if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        surface = SDL_GetWindowSurface(window);
        if (surface == nullptr) return 1;
      }
    }
    const Uint64 target = origin + k * frequency / 60;
    const Uint64 now = SDL_GetPerformanceCounter();
    if (target > now) SDL_Delay(static_cast<Uint32>((target - now) * 1000 / frequency));
    if (end != 0 && now > end) break;
    if (scale > 1) {
      SDL_BlitScaled(picture, nullptr, surface, nullptr);
    } else {
      if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
      for (int y = 0; y < 480 && y < surface->h; ++y) {
        std::memcpy(static_cast<std::uint8_t*>(surface->pixels) + y * surface->pitch,
                    frame.data() + y * row, row);
      }
      if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    }
    SDL_UpdateWindowSurface(window);
  }
  SDL_FreeSurface(picture);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
