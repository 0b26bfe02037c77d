// The SDL backend's display: the frame's surface in the program's pixel
// format, kept in our own memory, and its presentation through an SDL
// renderer, paced to the screen's refresh rate (or by the renderer's vsync
// where the first presents show that it really waits).

#include <time.h>

#include <algorithm>
#include <cstring>

#include "platform/sdl/sdl_backend.h"

namespace murel::sdl {

namespace {

// Presents timed before deciding whether the renderer's vsync blocks.
constexpr int VSYNC_SAMPLES = 24;

void sleep_ticks(Uint64 ticks) {
  const Uint64 frequency = SDL_GetPerformanceFrequency();
  const Uint64 ns =
      ticks / frequency * 1000000000ull + ticks % frequency * 1000000000ull / frequency;
  timespec t{static_cast<time_t>(ns / 1000000000ull), static_cast<long>(ns % 1000000000ull)};
  while (nanosleep(&t, &t) != 0) {
  }
}

}  // namespace

std::uint32_t SdlPlatform::display_create() {
  if (window_ == nullptr) return RESULT_FAIL;
  if (renderer_ == nullptr && !create_renderer()) return RESULT_FAIL;
  return RESULT_OK;
}

std::uint32_t SdlPlatform::set_cooperative_level() {
  return renderer_ != nullptr ? RESULT_OK : RESULT_FAIL;
}

std::uint32_t SdlPlatform::create_primary_surface() {
  return renderer_ != nullptr ? RESULT_OK : RESULT_FAIL;
}

std::uint32_t SdlPlatform::lock_surface(std::uint8_t*& pixels) {
  if (texture_ == nullptr || locked_) return RESULT_FAIL;
  if (device_lost_ || offscreen_lost_) return RESULT_SURFACE_LOST;
  locked_ = true;
  pixels = surface_.data();
  return RESULT_OK;
}

std::uint32_t SdlPlatform::unlock_surface() {
  if (!locked_) return RESULT_FAIL;
  locked_ = false;
  return RESULT_OK;
}

std::uint32_t SdlPlatform::restore_offscreen() {
  if (texture_ == nullptr) return RESULT_FAIL;
  // The frame lives in our own memory and goes up whole every present,
  // so a texture whose contents were lost needs nothing more.
  offscreen_lost_ = false;
  return RESULT_OK;
}

void SdlPlatform::release_offscreen() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  texture_ = nullptr;
  locked_ = false;
  have_frame_ = false;
}

void SdlPlatform::release_display() {
  release_offscreen();
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  renderer_ = nullptr;
}

bool SdlPlatform::create_renderer() {
  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr) return false;
  SDL_RendererInfo info;
  const bool software =
      SDL_GetRendererInfo(renderer_, &info) != 0 || std::strcmp(info.name, "software") == 0;
  // The software renderer's vsync is a sleep of its own, no better than
  // ours; any other renderer's may be real, which the first presents tell.
  vsync_candidate_ = !software && SDL_RenderSetVSync(renderer_, 1) == 0;
  vsync_blocks_ = false;
  present_ms_.clear();
  SDL_DisplayMode mode;
  const int display = SDL_GetWindowDisplayIndex(window_);
  refresh_ =
      SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0
          ? static_cast<Uint64>(mode.refresh_rate)
          : DEFAULT_REFRESH;
  grid_started_ = false;
  return true;
}

std::uint32_t SdlPlatform::create_offscreen_surface(int width, int height) {
  if (renderer_ == nullptr || width < 1 || height < 1) return RESULT_FAIL;
  release_offscreen();
  texture_ = SDL_CreateTexture(renderer_, FORMATS[format_].texture, SDL_TEXTUREACCESS_STREAMING,
                               width, height);
  if (texture_ == nullptr) return RESULT_FAIL;
  surface_width_ = width;
  surface_height_ = height;
  pitch_ = (static_cast<std::uint32_t>(width) * FORMATS[format_].bytes + 3) & ~3u;
  surface_.assign(static_cast<std::size_t>(pitch_) * height, 0);
  offscreen_lost_ = false;
  return RESULT_OK;
}

std::uint32_t SdlPlatform::get_surface_desc(SurfaceDesc& desc) {
  if (texture_ == nullptr) return RESULT_FAIL;
  const FormatInfo& f = FORMATS[format_];
  desc.pitch = pitch_;
  desc.rgb = true;
  desc.bit_count = f.bit_count;
  desc.red_mask = f.red;
  desc.green_mask = f.green;
  desc.blue_mask = f.blue;
  return RESULT_OK;
}

std::uint32_t SdlPlatform::restore_primary() {
  if (renderer_ == nullptr) return RESULT_FAIL;
  if (!device_lost_) return RESULT_OK;
  // The device went away with everything made on it: make both again.
  const bool had_texture = texture_ != nullptr;
  release_display();
  device_lost_ = false;
  if (!create_renderer()) return RESULT_FAIL;
  if (had_texture && create_offscreen_surface(surface_width_, surface_height_) != RESULT_OK) {
    return RESULT_FAIL;
  }
  return RESULT_OK;
}

void SdlPlatform::wait_vertical_blank() {
  if (vsync_blocks_) return;  // the present itself waits
  const Uint64 now = SDL_GetPerformanceCounter();
  const Uint64 frequency = SDL_GetPerformanceFrequency();
  if (!grid_started_) {
    grid_origin_ = now;
    grid_started_ = true;
  }
  // The first vblank strictly later than now.
  const Uint64 k = (now - grid_origin_) * refresh_ / frequency + 1;
  const Uint64 target = grid_origin_ + k * frequency / refresh_;
  if (target > now) sleep_ticks(target - now);
}

std::uint32_t SdlPlatform::blit_to_screen(int, int) {
  // The window is where the program put it; the frame fills it.
  if (renderer_ == nullptr || texture_ == nullptr || locked_) return RESULT_FAIL;
  if (device_lost_ || offscreen_lost_) return RESULT_SURFACE_LOST;
  if (SDL_UpdateTexture(texture_, nullptr, surface_.data(), static_cast<int>(pitch_)) != 0 ||
      SDL_RenderCopy(renderer_, texture_, nullptr, nullptr) != 0) {
    return RESULT_FAIL;
  }
  have_frame_ = true;
  present_timed();
  return RESULT_OK;
}

void SdlPlatform::present_timed() {
  if (!vsync_candidate_) {
    SDL_RenderPresent(renderer_);
    return;
  }
  const Uint64 start = SDL_GetPerformanceCounter();
  SDL_RenderPresent(renderer_);
  const double ms = static_cast<double>(SDL_GetPerformanceCounter() - start) * 1000.0 /
                    static_cast<double>(SDL_GetPerformanceFrequency());
  present_ms_.push_back(ms);
  if (present_ms_.size() < VSYNC_SAMPLES) return;
  // A present that waits for the vertical blank takes a good part of a
  // frame even right after our own wait; one that does not returns at once.
  std::vector<double> sorted = present_ms_;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double frame_ms = 1000.0 / static_cast<double>(refresh_);
  vsync_blocks_ = sorted[sorted.size() / 2] > frame_ms / 4;
  vsync_candidate_ = false;
  if (!vsync_blocks_) SDL_RenderSetVSync(renderer_, 0);
}

void SdlPlatform::repaint() {
  if (renderer_ == nullptr || texture_ == nullptr || !have_frame_ || locked_ || device_lost_) {
    return;
  }
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

}  // namespace murel::sdl
