// The game's copies against SDL2's own software blitter at its fastest,
// doing the same job on the same pixels, in each of the four formats:
//
// - a 32 x 32 board tile (draw_tile; SDL: one SDL_BlitSurface of a surface
//   holding just that tile), and
// - a text line of 43 characters (draw_text; SDL: one SDL_BlitSurface per
//   character, each glyph a surface of its own),
//
// both drawn over the desktop picture. Every SDL surface has the screen's
// own format, so no blit converts. The game's opaque copy is compared with
// SDL's plain blit (both are row copies: reported, no goal), its keyed copy
// with SDL's colour key on a run-length encoded surface (SDL_SetSurfaceRLE,
// SDL's fastest keyed blit), its blended copy with SDL's blit at a surface
// alpha of 128 in SDL_BLENDMODE_BLEND (which SDL runs through its own
// half-and-half routines), and the keyed blended copy with colour key, RLE
// and alpha 128 together. Each side draws from its own form of the art:
// the game's is prepared once (halved for translucency, keyed for
// transparency), SDL gets the same converted art unhalved, with the same
// key pixels.
//
// Before the timings, both sides draw the tile and the line over the same
// background and the frames are compared: keyed and opaque copies must be
// identical, blended ones may differ by one step of a colour channel (the
// game adds halves, SDL halves the sum).
//
//   build-bench/bench/murel_bench_blit [--benchmark_filter=...]
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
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

enum Kind { OPAQUE, KEYED, BLENDED, KEYED_BLENDED };
const char* const kKinds[4] = {"opaque", "keyed", "blended", "keyed blended"};
bool keyed(int kind) { return kind == KEYED || kind == KEYED_BLENDED; }
bool blended(int kind) { return kind == BLENDED || kind == KEYED_BLENDED; }

// The game's option bits of a kind, and those of the art SDL draws from.
std::uint32_t game_options(int kind) {
  return (keyed(kind) ? OPT_TRANSPARENCY : 0) | (blended(kind) ? OPT_TRANSLUCENCY : 0);
}
std::uint32_t sdl_art_options(int kind) { return keyed(kind) ? OPT_TRANSPARENCY : 0; }

constexpr std::uint32_t kSdlFormats[4] = {SDL_PIXELFORMAT_RGB555, SDL_PIXELFORMAT_RGB565,
                                          SDL_PIXELFORMAT_BGR24, SDL_PIXELFORMAT_RGB888};
constexpr std::uint32_t kKeys[4] = {0xFFFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF};

// An SDL surface of its own holding one image of `width` x `height` whose
// rows follow each other at `source`.
SDL_Surface* image_surface(std::uint32_t format, const std::uint8_t* source, int width,
                           int height) {
  const int bpp = bytes_per_pixel;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 8 * bpp, format);
  if (s == nullptr) return nullptr;
  for (int y = 0; y < height; ++y) {
    std::memcpy(static_cast<std::uint8_t*>(s->pixels) + y * s->pitch,
                source + static_cast<std::size_t>(y) * width * bpp,
                static_cast<std::size_t>(width) * bpp);
  }
  return s;
}

// SDL's side: the locked frame as a surface, the tile and every glyph of
// the line as surfaces of their own, set up for the kind of copy.
class SdlSide {
 public:
  SdlSide(int format, int kind, std::uint8_t* frame) {
    const std::uint32_t f = kSdlFormats[format];
    const int bpp = bytes_per_pixel;
    screen_ = SDL_CreateRGBSurfaceWithFormatFrom(frame, SCREEN_WIDTH, SCREEN_HEIGHT, 8 * bpp,
                                                 surface_pitch, f);
    if (screen_ == nullptr) return;
    tile_ = image_surface(f, art.buffer[ART_TILES0].get() + (kTileColour - 1) * 1024 * bpp, 32, 32);
    if (tile_ == nullptr || !prepare(tile_, format, kind)) return;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(kLine); *c; ++c) {
      if (glyphs_[*c] != nullptr) continue;
      glyphs_[*c] = image_surface(f, art.buffer[ART_FONT].get() + glyph_offsets[*c], 14, 20);
      if (glyphs_[*c] == nullptr || !prepare(glyphs_[*c], format, kind)) return;
    }
    ok_ = true;
  }
  ~SdlSide() {
    for (SDL_Surface* s : glyphs_) SDL_FreeSurface(s);
    SDL_FreeSurface(tile_);
    SDL_FreeSurface(screen_);
  }
  SdlSide(const SdlSide&) = delete;
  SdlSide& operator=(const SdlSide&) = delete;
  bool ok() const { return ok_; }

  void tile() {
    SDL_Rect to{16 + 32 * kTileColumn, 432 - 32 * kTileRow, 32, 32};
    SDL_BlitSurface(tile_, nullptr, screen_, &to);
  }
  void line() {
    int x = kLineX;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(kLine); *c; ++c, x += 14) {
      SDL_Rect to{x, kLineY, 14, 20};
      SDL_BlitSurface(glyphs_[*c], nullptr, screen_, &to);
    }
  }
  // Whether SDL encoded the keyed surfaces of the tile or of the line (it
  // does so at their first blit).
  bool run_length_encoded(bool tile) const {
    const SDL_Surface* s = tile ? tile_ : glyphs_[static_cast<unsigned char>(kLine[0])];
    return (s->flags & SDL_RLEACCEL) != 0;
  }

 private:
  static bool prepare(SDL_Surface* s, int format, int kind) {
    if (keyed(kind) &&
        (SDL_SetColorKey(s, SDL_TRUE, kKeys[format]) != 0 || SDL_SetSurfaceRLE(s, 1) != 0)) {
      return false;
    }
    if (blended(kind)) {
      return SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_BLEND) == 0 &&
             SDL_SetSurfaceAlphaMod(s, 128) == 0;
    }
    return SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE) == 0;
  }

  SDL_Surface* screen_ = nullptr;
  SDL_Surface* tile_ = nullptr;
  SDL_Surface* glyphs_[256] = {};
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
  if (keyed(kind) && !sdl.run_length_encoded(Tile)) {
    state.SkipWithError("SDL did not run-length encode its surfaces");
  }
}

void BM_GameTile(benchmark::State& state) { BM_Game<true>(state); }
void BM_GameText(benchmark::State& state) { BM_Game<false>(state); }
void BM_SdlTile(benchmark::State& state) { BM_Sdl<true>(state); }
void BM_SdlText(benchmark::State& state) { BM_Sdl<false>(state); }

void all_cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"format", "kind"});
  b->ArgsProduct({{0, 1, 2, 3}, {OPAQUE, KEYED, BLENDED, KEYED_BLENDED}});
}

BENCHMARK(BM_GameTile)->Apply(all_cases);
BENCHMARK(BM_SdlTile)->Apply(all_cases);
BENCHMARK(BM_GameText)->Apply(all_cases);
BENCHMARK(BM_SdlText)->Apply(all_cases);

std::string name(const char* bm, int format, int kind) {
  return std::string(bm) + "/format:" + std::to_string(format) + "/kind:" + std::to_string(kind);
}

// The colour channels of a pixel of the format.
void channels(int format, const std::uint8_t* p, int out[3]) {
  if (format <= PF_565) {
    const unsigned v = p[0] | p[1] << 8;
    const int green_bits = format == PF_565 ? 6 : 5;
    out[0] = static_cast<int>(v >> (5 + green_bits)) & 31;
    out[1] = static_cast<int>(v >> 5) & ((1 << green_bits) - 1);
    out[2] = static_cast<int>(v) & 31;
  } else {
    for (int i = 0; i < 3; ++i) out[i] = p[i];
  }
}

// The tile and the line drawn by one side over the background, the frame
// returned; empty when the scene or SDL could not be set up.
std::vector<std::uint8_t> drawn(int format, int kind, bool sdl, std::size_t& pitch) {
  Scene scene(format, OPT_BACKGROUND | (sdl ? sdl_art_options(kind) : game_options(kind)));
  if (!scene.ok()) return {};
  pitch = static_cast<std::size_t>(surface_pitch);
  render_slots.draw_background(scene.pixels());
  if (sdl) {
    SdlSide side(format, kind, scene.pixels());
    if (!side.ok()) return {};
    side.tile();
    side.line();
  } else {
    draw_tile(scene.pixels(), kTileColumn, kTileRow, kTileColour, 0);
    draw_text(scene.pixels(), kLineX, kLineY, kLine);
  }
  return {scene.pixels(), scene.pixels() + scene.surface_bytes()};
}

// The largest difference of a colour channel between the two sides'
// frames, or -1 when one side could not draw.
int largest_difference(int format, int kind) {
  std::size_t pitch = 0, sdl_pitch = 0;
  const std::vector<std::uint8_t> game = drawn(format, kind, false, pitch);
  const std::vector<std::uint8_t> sdl = drawn(format, kind, true, sdl_pitch);
  if (game.empty() || sdl.empty() || pitch != sdl_pitch) return -1;
  const int bpp = format == PF_888 ? 3 : format == PF_8888 ? 4 : 2;
  int largest = 0;
  for (int y = 0; y < SCREEN_HEIGHT; ++y) {
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
      const std::size_t at =
          static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x) * bpp;
      int a[3], b[3];
      channels(format, game.data() + at, a);
      channels(format, sdl.data() + at, b);
      for (int i = 0; i < 3; ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
    }
  }
  return largest;
}

}  // namespace
}  // namespace murel::bench

int main(int argc, char** argv) {
  using namespace murel::bench;
  Ratios ratios;
  for (int kind : {OPAQUE, KEYED, BLENDED, KEYED_BLENDED}) {
    const char* sdl = kind == OPAQUE    ? "plain blit"
                      : kind == KEYED   ? "RLE colour key"
                      : kind == BLENDED ? "alpha 128"
                                        : "RLE colour key + alpha 128";
    for (int format = 0; format < 4; ++format) {
      for (bool tile : {true, false}) {
        const std::string what = std::string(kKinds[kind]) + " " + (tile ? "tile" : "text line") +
                                 ", " + kFormats[format] + ": SDL " + sdl + " / game";
        ratios.add({"copies vs SDL", what, name(tile ? "BM_SdlTile" : "BM_SdlText", format, kind),
                    name(tile ? "BM_GameTile" : "BM_GameText", format, kind), false, 3,
                    kind != OPAQUE});
      }
    }
  }
  for (int kind : {OPAQUE, KEYED, BLENDED, KEYED_BLENDED}) {
    for (int format = 0; format < 4; ++format) {
      const int limit = blended(kind) ? 1 : 0;
      const int d = largest_difference(format, kind);
      ratios.note("| same pixels | " + std::string(kKinds[kind]) + " tile and text line, " +
                  kFormats[format] + ": largest channel difference, game against SDL | " +
                  (d < 0 ? std::string("not drawn") : std::to_string(d)) + " | <= " +
                  std::to_string(limit) + " | " + (d >= 0 && d <= limit ? "yes" : "no") + " |");
    }
  }
  return ratios.run(argc, argv);
}
