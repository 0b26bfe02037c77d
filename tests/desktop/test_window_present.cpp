// The window's pixels against the frame: each rectangle of the frame,
// converted into the window surface's format and enlarged by the scale,
// lands where the whole frame converted by SDL and enlarged would put it,
// and nothing outside the rectangles changes. Every frame format against
// every usual window format, at scales 1 to 3, including rectangles that
// run past the surface's edge.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <tuple>
#include <vector>

#include "../support/files.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/sdl/window_present.h"

namespace murel {
namespace {

constexpr Uint32 kFrameFormats[] = {SDL_PIXELFORMAT_RGB555, SDL_PIXELFORMAT_RGB565,
                                    SDL_PIXELFORMAT_BGR24, SDL_PIXELFORMAT_RGB888};
constexpr Uint32 kWindowFormats[] = {SDL_PIXELFORMAT_RGB565,   SDL_PIXELFORMAT_RGB888,
                                     SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_BGR888,
                                     SDL_PIXELFORMAT_RGB24,    SDL_PIXELFORMAT_BGR24,
                                     SDL_PIXELFORMAT_RGB555};

Uint32 colour(const SDL_Surface* s, const std::uint8_t* p) {
  Uint32 v = 0;
  std::memcpy(&v, p, s->format->BytesPerPixel);  // little-endian
  Uint8 r, g, b;
  SDL_GetRGB(v, s->format, &r, &g, &b);
  return Uint32{r} << 16 | Uint32{g} << 8 | b;
}

TEST(WindowPresent, RectanglesLandConvertedAndEnlargedAndNothingElseChanges) {
  constexpr int kWidth = 64, kHeight = 40;
  std::mt19937 random(11);
  for (Uint32 frame_format : kFrameFormats) {
    const int frame_bpp = SDL_BYTESPERPIXEL(frame_format);
    const int frame_pitch = (kWidth * frame_bpp + 3) & ~3;
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(frame_pitch) * kHeight);
    for (std::uint8_t& b : frame) b = static_cast<std::uint8_t>(random());
    const FrameView view{frame.data(), kWidth, kHeight, frame_pitch, frame_format};
    for (Uint32 window_format : kWindowFormats) {
      for (int scale = 1; scale <= 3; ++scale) {
        SCOPED_TRACE(testing::Message()
                     << SDL_GetPixelFormatName(frame_format) << " into "
                     << SDL_GetPixelFormatName(window_format) << ", scale " << scale);
        // One pixel short of the enlarged frame on the right and at the
        // bottom: the last column and row fall partly outside.
        const int w = kWidth * scale - 1, h = kHeight * scale - 1;
        SDL_Surface* window = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, window_format);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        const int bpp = window->format->BytesPerPixel;
        // What the whole frame converted looks like, at scale 1.
        std::vector<std::uint8_t> converted(static_cast<std::size_t>(kWidth) * bpp * kHeight);
        ASSERT_EQ(SDL_ConvertPixels(kWidth, kHeight, frame_format, frame.data(), frame_pitch,
                                    window_format, converted.data(), kWidth * bpp),
                  0)
            << SDL_GetError();
        auto* pixels = static_cast<std::uint8_t*>(window->pixels);
        std::memset(pixels, 0xA5, static_cast<std::size_t>(window->pitch) * h);
        const std::vector<std::uint8_t> untouched(pixels, pixels + window->pitch * h);

        const SDL_Rect rects[] = {{0, 0, 5, 3}, {10, 7, 20, 9}, {50, 30, 14, 10}, {63, 0, 1, 40}};
        std::vector<std::uint8_t> scratch;
        for (const SDL_Rect& r : rects)
          ASSERT_TRUE(copy_to_surface(view, window, r, scale, scratch));

        int wrong = 0;
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            const int fx = x / scale, fy = y / scale;
            bool inside = false;
            for (const SDL_Rect& r : rects) {
              inside = inside || (fx >= r.x && fx < r.x + r.w && fy >= r.y && fy < r.y + r.h);
            }
            const std::uint8_t* got = pixels + y * window->pitch + x * bpp;
            const std::uint8_t* want = inside ? converted.data() + (fy * kWidth + fx) * bpp
                                              : untouched.data() + y * window->pitch + x * bpp;
            // The colour, not the unused byte of the X formats.
            wrong += inside ? colour(window, got) != colour(window, want)
                            : std::memcmp(got, want, bpp) != 0;
          }
        }
        EXPECT_EQ(wrong, 0);
        SDL_FreeSurface(window);
      }
    }
  }
}

// What a play frame draws, folded: the cells drawn twice, the digits inside
// the box under them and two cells one above the other each become one
// rectangle; cells apart or only touching at a corner stay apart; a box
// that bridges two rectangles takes both. Random rectangles: every pixel
// noted is still put, and no two rectangles left would fold.
TEST(WindowPresent, RectanglesDrawnOverEachOtherOrSideBySideArePutAsOne) {
  auto folded = [](std::initializer_list<SDL_Rect> in) {
    std::vector<SDL_Rect> rects;
    for (const SDL_Rect& r : in) add_rect(rects, r);
    std::sort(rects.begin(), rects.end(), [](const SDL_Rect& a, const SDL_Rect& b) {
      return std::tie(a.y, a.x, a.h, a.w) < std::tie(b.y, b.x, b.h, b.w);
    });
    return rects;
  };
  auto same = [](const std::vector<SDL_Rect>& got, std::vector<SDL_Rect> want) {
    if (got.size() != want.size()) return false;
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (!SDL_RectEquals(&got[i], &want[i])) return false;
    }
    return true;
  };
  EXPECT_TRUE(
      same(folded({{400, 80, 32, 32}, {400, 48, 32, 32}, {400, 80, 32, 32}, {400, 48, 32, 32}}),
           {{400, 48, 32, 64}}));
  EXPECT_TRUE(
      same(folded({{91, 16, 100, 32}, {91, 16, 20, 32}, {151, 16, 20, 32}}), {{91, 16, 100, 32}}));
  EXPECT_TRUE(same(folded({{151, 16, 20, 32}, {91, 16, 100, 32}}), {{91, 16, 100, 32}}));
  EXPECT_TRUE(same(folded({{0, 0, 32, 32}, {32, 32, 32, 32}}), {{0, 0, 32, 32}, {32, 32, 32, 32}}));
  EXPECT_TRUE(same(folded({{0, 0, 32, 32}, {100, 0, 32, 32}}), {{0, 0, 32, 32}, {100, 0, 32, 32}}));
  EXPECT_TRUE(same(folded({{0, 0, 32, 32}, {64, 0, 32, 32}, {32, 0, 32, 32}}), {{0, 0, 96, 32}}));
  EXPECT_TRUE(same(folded({{0, 0, 0, 32}, {5, 5, 3, 0}}), {}));

  std::mt19937 rng(3);
  for (int round = 0; round < 200; ++round) {
    std::vector<SDL_Rect> in, rects;
    const int n = 1 + static_cast<int>(rng() % 24);
    for (int i = 0; i < n; ++i) {
      in.push_back({static_cast<int>(rng() % 64), static_cast<int>(rng() % 48),
                    1 + static_cast<int>(rng() % 24), 1 + static_cast<int>(rng() % 24)});
      add_rect(rects, in.back());
    }
    for (const SDL_Rect& r : in) {
      for (int y = r.y; y < r.y + r.h; ++y) {
        for (int x = r.x; x < r.x + r.w; ++x) {
          const SDL_Point p{x, y};
          ASSERT_TRUE(std::any_of(rects.begin(), rects.end(),
                                  [&](const SDL_Rect& k) { return SDL_PointInRect(&p, &k); }))
              << "round " << round << ": pixel " << x << ", " << y << " is not put";
        }
      }
    }
    for (std::size_t i = 0; i < rects.size(); ++i) {
      for (std::size_t j = i + 1; j < rects.size(); ++j) {
        SDL_Rect both;
        SDL_UnionRect(&rects[i], &rects[j], &both);
        ASSERT_GT(std::int64_t{both.w} * both.h,
                  std::int64_t{rects[i].w} * rects[i].h + std::int64_t{rects[j].w} * rects[j].h)
            << "round " << round << ": rectangles " << i << " and " << j << " fold";
      }
    }
  }
}

// Over SDL's dummy video driver, whose window surface is plain memory: a
// new window gets the whole frame, a later frame only what it drew, and a
// frame that drew nothing puts nothing.
TEST(WindowPresent, AWindowGetsTheWholeFrameFirstThenWhatEachFrameDrew) {
  // The dummy driver serves only when named in the hint. Leaving the
  // screen saver alone keeps SDL from loading D-Bus to stop it.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  ASSERT_EQ(SDL_VideoInit("dummy"), 0) << SDL_GetError();
  constexpr int kScale = 2;
  SDL_Window* window = SDL_CreateWindow("present", 0, 0, 640 * kScale, 480 * kScale, 0);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  ASSERT_NE(surface, nullptr) << SDL_GetError();
  const int bpp = surface->format->BytesPerPixel;
  ASSERT_EQ(bpp, 4);
  std::vector<std::uint8_t> frame(640 * 4 * 480);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 13);
  const FrameView view{frame.data(), 640, 480, 640 * 4, SDL_PIXELFORMAT_RGB888};
  // The window pixel (x, y) against frame pixel (x, y) / scale.
  auto differing = [&] {
    int n = 0;
    for (int y = 0; y < 480 * kScale; ++y) {
      for (int x = 0; x < 640 * kScale; ++x) {
        const auto* w =
            static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch + x * bpp;
        n += std::memcmp(w, frame.data() + (y / kScale) * 640 * 4 + (x / kScale) * 4, 3) != 0;
      }
    }
    return n;
  };

  WindowPresenter presenter;
  EXPECT_TRUE(presenter.pending());
  ASSERT_TRUE(presenter.present(window, view, kScale)) << SDL_GetError();
  EXPECT_EQ(differing(), 0);
  EXPECT_FALSE(presenter.pending());

  // The frame changes in two places; only one is noted as drawn.
  frame[(100 * 640 + 200) * 4] ^= 0xFF;
  frame[(300 * 640 + 20) * 4] ^= 0xFF;
  DrawnArea area;
  area.count = 1;
  area.rects[0] = {190, 90, 32, 32};
  presenter.add(area);
  ASSERT_TRUE(presenter.present(window, view, kScale)) << SDL_GetError();
  EXPECT_EQ(differing(), kScale * kScale) << "the pixel outside the noted area is not put";

  // Nothing drawn: nothing pending, the window is left as it is.
  presenter.add(DrawnArea{});
  EXPECT_FALSE(presenter.pending());
  // Asked for the whole (an expose, a move): all of it again.
  presenter.invalidate();
  ASSERT_TRUE(presenter.present(window, view, kScale)) << SDL_GetError();
  EXPECT_EQ(differing(), 0);

  SDL_DestroyWindow(window);
  SDL_VideoQuit();
  SDL_SetHint(SDL_HINT_VIDEODRIVER, nullptr);
}

// Where the window's surface has the frame's format at scale 1, the
// program draws straight into it and a frame puts its pixels with no copy;
// a surface made anew (the window's size changed) is a lost display, made
// again, and the frame is drawn into the new surface.
TEST(WindowPresent, AFrameInTheWindowsOwnSurfaceSurvivesANewSurface) {
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  murel_support::ScratchDir box("murel-present");
  BackendOptions options;
  options.scale = 1;
  options.config_dir = (box.dir() / "config").string();
  auto platform = std::make_unique<sdl::SdlPlatform>(options, 3);  // 8:8:8:8, as the window
  ASSERT_TRUE(platform->create_window(0, 0, 640, 480));
  platform->show_window(true);
  ASSERT_EQ(platform->display_create(), RESULT_OK);
  ASSERT_EQ(platform->create_primary_surface(), RESULT_OK);
  ASSERT_EQ(platform->create_offscreen_surface(640, 480), RESULT_OK);
  SDL_Window* window = SDL_GetWindowFromID(1);
  ASSERT_NE(window, nullptr);

  // Draws a frame whose pixel (x, y) is `seed` + x + 640 y, puts it, and
  // says whether the window shows exactly it.
  auto frame_shown = [&](std::uint32_t seed) {
    std::uint8_t* pixels = nullptr;
    std::uint32_t r = platform->lock_surface(pixels);
    if (r == RESULT_SURFACE_LOST) {
      EXPECT_EQ(platform->restore_primary(), RESULT_OK);
      EXPECT_EQ(platform->restore_offscreen(), RESULT_OK);
      r = platform->lock_surface(pixels);
    }
    EXPECT_EQ(r, RESULT_OK);
    if (r != RESULT_OK) return false;
    EXPECT_EQ(pixels, SDL_GetWindowSurface(window)->pixels) << "not drawn in the window's surface";
    SurfaceDesc desc;
    EXPECT_EQ(platform->get_surface_desc(desc), RESULT_OK);
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        const std::uint32_t v = (seed + x + 640u * y) & 0xFFFFFF;
        std::memcpy(pixels + y * desc.pitch + x * 4, &v, 4);
      }
    }
    EXPECT_EQ(platform->unlock_surface(), RESULT_OK);
    DrawnArea whole;
    whole.whole = true;
    platform->frame_drawn(whole);
    EXPECT_EQ(platform->blit_to_screen(0, 0), RESULT_OK);
    const SDL_Surface* s = SDL_GetWindowSurface(window);
    if (s == nullptr || s->w != 640 || s->h != 480) return false;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        const auto* p = static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch + x * 4;
        if (colour(s, p) != ((seed + x + 640u * y) & 0xFFFFFF)) return false;
      }
    }
    return true;
  };
  EXPECT_TRUE(frame_shown(1));
  EXPECT_EQ(SDL_GetWindowSurface(window)->format->format, SDL_PIXELFORMAT_RGB888);

  // Another size and back: SDL makes the surface anew each time; the
  // program hears of it through the window's events.
  SDL_SetWindowSize(window, 320, 240);
  SDL_SetWindowSize(window, 640, 480);
  Message m;
  while (platform->peek_message(m)) {
  }
  EXPECT_TRUE(frame_shown(7));
  EXPECT_TRUE(frame_shown(9)) << "the frame after the restored one";

  platform.reset();
  SDL_SetHint(SDL_HINT_VIDEODRIVER, nullptr);
  SDL_SetHint(SDL_HINT_AUDIODRIVER, nullptr);
}

}  // namespace
}  // namespace murel
