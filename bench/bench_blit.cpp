// The game's keyed and blended copies against SDL2's own software blitter
// doing the same job on the same pixels, in each of the four formats:
//
// - a 32 x 32 board tile (draw_tile; SDL: one SDL_BlitSurface from the tile
//   sheet), and
// - a text line of 43 characters (draw_text; SDL: one SDL_BlitSurface per
//   glyph from the font image),
//
// both drawn over the desktop picture. The game's keyed copy is compared
// with SDL's colour-key blit, its blended copy with SDL's blit at a
// surface alpha of 128 (which SDL runs through its own half-and-half
// routines), and the keyed blended copy with SDL's colour key and alpha
// 128 together. Each side draws from its own form of the art: the game's
// is prepared once (halved for translucency, keyed for transparency), SDL
// gets the same converted art unhalved, with the same key pixels.
//
//   build-bench/bench/murel_bench_blit [--benchmark_filter=...]
#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "ratios.h"
#include "scene.h"

namespace murel::bench {
namespace {

constexpr const char* kLine =
    "The quick brown fox jumps over the lazy dog";  // 43 x 14 = 602 pixels
constexpr int kTileColumn = 9, kTileRow = 5, kTileColour = 3;
constexpr int kLineX = 16, kLineY = 424;

enum Kind { KEYED, BLENDED, KEYED_BLENDED };
const char* const kKinds[3] = {"keyed", "blended", "keyed blended"};

// The game's option bits of a kind, and those of the art SDL draws from.
std::uint32_t game_options(int kind) {
  return kind == KEYED     ? OPT_TRANSPARENCY
         : kind == BLENDED ? OPT_TRANSLUCENCY
                           : OPT_TRANSPARENCY | OPT_TRANSLUCENCY;
}
std::uint32_t sdl_art_options(int kind) { return kind == BLENDED ? 0 : OPT_TRANSPARENCY; }

constexpr std::uint32_t kSdlFormats[4] = {SDL_PIXELFORMAT_RGB555, SDL_PIXELFORMAT_RGB565,
                                          SDL_PIXELFORMAT_BGR24, SDL_PIXELFORMAT_RGB888};
constexpr std::uint32_t kKeys[4] = {0xFFFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF};

// SDL surfaces over the scene's own buffers: the locked frame, the plain
// tile sheet and the font.
class SdlSide {
 public:
  SdlSide(int format, int kind, std::uint8_t* frame) {
    const std::uint32_t f = kSdlFormats[format];
    const int bpp = bytes_per_pixel;
    screen_ = SDL_CreateRGBSurfaceWithFormatFrom(frame, SCREEN_WIDTH, SCREEN_HEIGHT, 8 * bpp,
                                                 surface_pitch, f);
    tiles_ = SDL_CreateRGBSurfaceWithFormatFrom(art.buffer[ART_TILES0].get(), 32, 6 * 32, 8 * bpp,
                                                32 * bpp, f);
    font_ = SDL_CreateRGBSurfaceWithFormatFrom(art.buffer[ART_FONT].get(), 14, 1320, 8 * bpp,
                                               14 * bpp, f);
    if (!screen_ || !tiles_ || !font_) return;
    for (SDL_Surface* s : {tiles_, font_}) {
      if (kind != BLENDED) SDL_SetColorKey(s, SDL_TRUE, kKeys[format]);
      if (kind != KEYED) {
        SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_BLEND);
        SDL_SetSurfaceAlphaMod(s, 128);
      } else {
        SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE);
      }
    }
    ok_ = true;
  }
  ~SdlSide() {
    SDL_FreeSurface(font_);
    SDL_FreeSurface(tiles_);
    SDL_FreeSurface(screen_);
  }
  bool ok() const { return ok_; }

  void tile() {
    SDL_Rect from{0, (kTileColour - 1) * 32, 32, 32};
    SDL_Rect to{16 + 32 * kTileColumn, 432 - 32 * kTileRow, 32, 32};
    SDL_BlitSurface(tiles_, &from, screen_, &to);
  }
  void line() {
    int x = kLineX;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(kLine); *c; ++c, x += 14) {
      SDL_Rect from{0, glyph_offsets[*c] / (14 * bytes_per_pixel), 14, 20};
      SDL_Rect to{x, kLineY, 14, 20};
      SDL_BlitSurface(font_, &from, screen_, &to);
    }
  }

 private:
  SDL_Surface* screen_ = nullptr;
  SDL_Surface* tiles_ = nullptr;
  SDL_Surface* font_ = nullptr;
  bool ok_ = false;
};

void label(benchmark::State& state, int format, int kind) {
  state.SetLabel(std::string(kFormats[format]) + " " + kKinds[kind]);
}

template <bool Tile>
void BM_Game(benchmark::State& state) {
  const int format = static_cast<int>(state.range(0)), kind = static_cast<int>(state.range(1));
  Scene scene(format, OPT_BACKGROUND | game_options(kind));
  if (!scene.ok()) return state.SkipWithError("the display could not be set up");
  label(state, format, kind);
  render_slots.draw_background(scene.pixels());
  for (auto _ : state) {
    if constexpr (Tile) {
      draw_tile(scene.pixels(), kTileColumn, kTileRow, kTileColour, 0);
    } else {
      draw_text(scene.pixels(), kLineX, kLineY, kLine);
    }
    benchmark::ClobberMemory();
  }
}

template <bool Tile>
void BM_Sdl(benchmark::State& state) {
  const int format = static_cast<int>(state.range(0)), kind = static_cast<int>(state.range(1));
  Scene scene(format, OPT_BACKGROUND | sdl_art_options(kind));
  if (!scene.ok()) return state.SkipWithError("the display could not be set up");
  SdlSide sdl(format, kind, scene.pixels());
  if (!sdl.ok()) return state.SkipWithError(SDL_GetError());
  label(state, format, kind);
  render_slots.draw_background(scene.pixels());
  for (auto _ : state) {
    if constexpr (Tile) {
      sdl.tile();
    } else {
      sdl.line();
    }
    benchmark::ClobberMemory();
  }
}

void BM_GameTile(benchmark::State& state) { BM_Game<true>(state); }
void BM_GameText(benchmark::State& state) { BM_Game<false>(state); }
void BM_SdlTile(benchmark::State& state) { BM_Sdl<true>(state); }
void BM_SdlText(benchmark::State& state) { BM_Sdl<false>(state); }

void all_cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"format", "kind"});
  b->ArgsProduct({{0, 1, 2, 3}, {KEYED, BLENDED, KEYED_BLENDED}});
}

BENCHMARK(BM_GameTile)->Apply(all_cases);
BENCHMARK(BM_SdlTile)->Apply(all_cases);
BENCHMARK(BM_GameText)->Apply(all_cases);
BENCHMARK(BM_SdlText)->Apply(all_cases);

std::string name(const char* bm, int format, int kind) {
  return std::string(bm) + "/format:" + std::to_string(format) + "/kind:" + std::to_string(kind);
}

}  // namespace
}  // namespace murel::bench

int main(int argc, char** argv) {
  using namespace murel::bench;
  Ratios ratios;
  for (int kind : {BLENDED, KEYED_BLENDED, KEYED}) {
    const double limit = kind == KEYED ? 2 : 3;
    const char* sdl = kind == KEYED     ? "colour key"
                      : kind == BLENDED ? "alpha 128"
                                        : "colour key + alpha 128";
    for (int format = 0; format < 4; ++format) {
      for (bool tile : {true, false}) {
        const std::string what = std::string(kKinds[kind]) + " " + (tile ? "tile" : "text line") +
                                 ", " + kFormats[format] + ": SDL " + sdl + " / game";
        ratios.add({"copies vs SDL", what, name(tile ? "BM_SdlTile" : "BM_SdlText", format, kind),
                    name(tile ? "BM_GameTile" : "BM_GameText", format, kind), false, limit});
      }
    }
  }
  return ratios.run(argc, argv);
}
