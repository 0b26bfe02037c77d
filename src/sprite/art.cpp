/*
 * Expands 8-bit indexed art into buffers of the screen's pixel format and puts the matching copy
 * routines into render_slots. art_converter picks the instance for a format; that instance
 * allocates the buffers, refills the shared colour_table before each group of images, and works
 * out the cell and glyph offsets. With transparency or translucency on, it then prepares the
 * pixels and records facts about the tiles. The results depend on the format, surface_pitch and
 * those options, so a change to one of them calls for another conversion.
 */
#include "assets/assets.h"
#include "base/state.h"
#include "dd/dd.h"
#include "dd/pixel.h"
#include "platform/platform.h"
#include "sprite/sprite.h"
#include "spritefx/spritefx.h"

namespace murel {

using CellOffsets = std::int32_t[BOARD_COLUMNS][COLUMN_CELLS];
using GlyphOffsets = std::int32_t[256];
using GlyphRows = GlyphRowRange[256];
using ColourTable = std::uint32_t[256];

#define SPRITE_STATE(X)                 \
  X(ArtSet, art, {})                    \
  X(std::int32_t, bytes_per_pixel, {4}) \
  X(CellOffsets, cell_offsets, {})      \
  X(GlyphOffsets, glyph_offsets, {})    \
  X(GlyphRows, glyph_rows, {})          \
  X(ColourTable, colour_table, {})
SPRITE_STATE(MUREL_DEFINE_STATE)

void reset_sprite_state() { SPRITE_STATE(MUREL_RESET_STATE) }

namespace {

struct ImageSource {
  const std::uint8_t* pixels;
  // Source pixels, one byte each, which is why sizeof serves as the count; converted buffers need
  // count times the pixel size.
  int count;
};

// Sources of the ten buffers, in ArtImage order.
const ImageSource art_sources[ART_COUNT] = {
    {assets::label0, sizeof assets::label0},   {assets::label1, sizeof assets::label1},
    {assets::label2, sizeof assets::label2},   {assets::label3, sizeof assets::label3},
    {assets::numbers, sizeof assets::numbers}, {assets::title, sizeof assets::title},
    {assets::tiles, sizeof assets::tiles},     {assets::tiles, sizeof assets::tiles},
    {assets::tiles, sizeof assets::tiles},     {assets::font, sizeof assets::font},
};

// The buffers are obtained in this order; the first refusal ends the
// conversion.
constexpr ArtImage allocation_order[ART_COUNT] = {ART_LABEL0,  ART_LABEL1, ART_LABEL2, ART_LABEL3,
                                                  ART_NUMBERS, ART_TITLE,  ART_TILES0, ART_TILES2,
                                                  ART_TILES1,  ART_FONT};

// Prepared for transparency and translucency, in this order; the title
// picture always stays opaque.
constexpr ArtImage prepare_order[9] = {ART_TILES0, ART_TILES1, ART_TILES2,  ART_LABEL0, ART_LABEL1,
                                       ART_LABEL2, ART_LABEL3, ART_NUMBERS, ART_FONT};

template <class F>
void build_colour_table() {
  for (int i = 0; i < 256; ++i) {
    const std::uint8_t* p = assets::title_palette + 3 * i;
    // Shifting drops the low bits a channel cannot hold: with 5 red bits, 255 >> 3 gives 31.
    colour_table[i] = pack<F>(
        {p[0] >> (8 - F::red_bits), p[1] >> (8 - F::green_bits), p[2] >> (8 - F::blue_bits)});
  }
}

struct Ramp {
  Rgb start, end;
};

// Keyed art gets two flat colours, split at index 128, instead of a gradient. Otherwise the
// channels are interpolated, multiplying before dividing so that index 255 lands exactly on the
// end colour: from 0 to 231, index 128 gives 128 * 231 / 255 = 115.
template <class F>
void build_colour_ramp(Ramp ramp) {
  const bool keyed = (options & OPT_TRANSPARENCY) != 0;
  for (int i = 0; i < 256; ++i) {
    Rgb c;
    if (keyed) {
      c = i < 128 ? ramp.start : ramp.end;
    } else {
      auto step = [i](int c0, int c1) { return c0 + (i * (c1 - c0)) / 255; };
      c = {step(ramp.start.r, ramp.end.r), step(ramp.start.g, ramp.end.g),
           step(ramp.start.b, ramp.end.b)};
    }
    colour_table[i] = pack<F>(c);
  }
}

// Relies on colour_table already holding this image's colours and on the buffer having been
// allocated for this pixel size.
template <class F>
void convert_image(ArtImage image) {
  const ImageSource& src = art_sources[image];
  std::uint8_t* out = art.buffer[image].get();
  for (int i = 0; i < src.count; ++i) {
    store_pixel<F::bpp>(out + i * F::bpp, colour_table[src.pixels[i]]);
  }
}

// Ramp end points in each format's channel units: plain, green, red.
template <class F>
constexpr Ramp ramp_for(int which) {
  constexpr bool wide = F::red_bits == 8;
  // The narrow values are the 8-bit ones shifted down: 231 becomes 28 in 5 bits and 57 in 6.
  constexpr Rgb ground = wide ? Rgb{231, 231, 255} : Rgb{28, F::green_bits == 6 ? 57 : 28, 31};
  constexpr Rgb starts[3] = {
      {0, 0, 0}, {0, wide ? 192 : (F::green_bits == 6 ? 48 : 24), 0}, {wide ? 255 : 31, 0, 0}};
  return {starts[which], ground};
}

// The opaque copy for a pixel size; the 16-bit one serves both 16-bit
// formats.
template <int Bpp>
constexpr BlitFn opaque_copy() {
  if constexpr (Bpp == 2) {
    return blit_opaque16;
  } else if constexpr (Bpp == 3) {
    return blit_opaque24;
  } else {
    return blit_opaque32;
  }
}

// The rows of each glyph a copy must visit: all of them, unless the art
// is keyed, where the rows above and below the glyph's last unkeyed pixel
// write nothing (the keyed copies leave keyed pixels as they were).
void note_glyph_rows() {
  const ImageSource& font = art_sources[ART_FONT];
  for (int code = 0; code < 256; ++code) {
    GlyphRowRange& range = glyph_rows[code];
    // The full range is the fallback, kept when the art is not keyed or the glyph's 14 x 20 = 280
    // pixels would fall outside the font.
    range = {0, 20};
    if (!(options & OPT_TRANSPARENCY)) continue;
    const int first_pixel = glyph_index[code] * 280;
    if (first_pixel < 0 || first_pixel + 280 > font.count) continue;
    const std::uint8_t* glyph = font.pixels + first_pixel;
    // A source value above 128 is what the preparation keys.
    auto row_drawn = [glyph](int row) {
      for (int x = 0; x < 14; ++x) {
        if (glyph[row * 14 + x] <= 128) return true;
      }
      return false;
    };
    // Drawn rows 4 to 15 give {4, 12}. With no drawn row, first climbs to 20 and the count is 0,
    // which draw_text skips.
    int first = 0, end = 20;
    while (first < end && !row_drawn(first)) ++first;
    while (end > first && !row_drawn(end - 1)) --end;
    range = {first, end - first};
  }
}

// The key pixels and whether all others are halved, from the tiles as the
// conversion left them.
template <class F>
void note_tile_facts() {
  static_assert(sizeof assets::tiles == SHEET_TILES * 1024,
                "the sheets' tiles, one after the other");
  for (int sheet = 0; sheet < TILE_SHEETS; ++sheet) {
    const std::uint8_t* pixels = art.buffer[ART_TILES0 + sheet].get();
    for (int tile = 0; tile < SHEET_TILES; ++tile) {
      ArtSet::TileFacts& facts = art.tiles[sheet][tile];
      // halved starts true and one unsuitable pixel clears it for the whole tile.
      facts = {{}, true};
      for (int i = 0; i < 1024; ++i) {
        const std::uint8_t* p = pixels + (tile * 1024 + i) * F::bpp;
        bool whole_key = true, low = true;
        for (int b = 0; b < F::bpp; ++b) {
          whole_key = whole_key && p[b] == 0xFF;
          low = low && p[b] < 0x80;
        }
        // One word per tile row, one bit per pixel: pixel 70 is row 2, column 6, so bit 6 of
        // keys[2].
        if (is_key<F::bpp>(p)) facts.keys[i / 32] |= 1u << (i % 32);
        facts.halved = facts.halved && (whole_key || low);
      }
    }
  }
}

template <class F>
Result convert_art_variant() {
  // Set before anything can fail, so each early return leaves copies that fit the new pixel size.
  // The null tiles_over makes draw_tiles_over return false.
  render_slots.blit_sprite = render_slots.blit_picture = opaque_copy<F::bpp>();
  render_slots.tiles_over = nullptr;
  bytes_per_pixel = F::bpp;
  // Also clears art.complete, so if an allocation below fails, the drawing functions skip the art.
  free_art();
  for (ArtImage image : allocation_order) {
    art.buffer[image] = g_platform->allocate(
        static_cast<std::size_t>(art_sources[image].count) * F::bpp, Allocation::art);
    if (!art.buffer[image]) return report_error("Not enough memory.");
  }
  build_colour_table<F>();
  convert_image<F>(ART_TITLE);
  // Each ramp must be built just before its images, as colour_table is overwritten every time. The
  // three tile sheets share one source and differ only by the ramp in force.
  build_colour_ramp<F>(ramp_for<F>(0));
  for (ArtImage image :
       {ART_LABEL0, ART_LABEL1, ART_LABEL2, ART_LABEL3, ART_NUMBERS, ART_TILES0, ART_FONT}) {
    convert_image<F>(image);
  }
  build_colour_ramp<F>(ramp_for<F>(1));
  convert_image<F>(ART_TILES1);
  build_colour_ramp<F>(ramp_for<F>(2));
  convert_image<F>(ART_TILES2);

  for (int column = 0; column < 19; ++column) {
    for (int row = 0; row < 13; ++row) {
      // The pitch is baked in here, so these offsets hold only for surfaces with the same
      // surface_pitch.
      cell_offsets[column][row] = cell_top(row) * surface_pitch + cell_left(column) * F::bpp;
    }
  }
  // Byte offset of a glyph's first pixel: glyph index 2 at 3 bytes a pixel gives 2 * 280 * 3 =
  // 1680.
  for (int code = 0; code < 256; ++code) glyph_offsets[code] = glyph_index[code] * 280 * F::bpp;
  note_glyph_rows();

  art.complete = true;
  const std::uint32_t fx = options & (OPT_TRANSPARENCY | OPT_TRANSLUCENCY);
  if (fx == 0) return 1;
  const SpriteFxSet set = sprite_fx(F::index);
  for (ArtImage image : prepare_order) {
    // The source indices go along with the converted pixels, since keyed art has been reduced to
    // two colours by now. The count is in pixels, not bytes.
    set.prepare_sprite(art.buffer[image].get(), art_sources[image].pixels,
                       art_sources[image].count);
  }
  // With both options set, fx equals neither single flag and falls through to the combined copy.
  // blit_picture keeps the opaque copy, which draw_title uses.
  render_slots.blit_sprite = fx == OPT_TRANSPARENCY   ? set.keyed
                             : fx == OPT_TRANSLUCENCY ? set.blended
                                                      : set.keyed_blended;
  // Must follow prepare_sprite, because the key bits and the halved flag are read from the
  // finished buffers.
  note_tile_facts<F>();
  render_slots.tiles_over = fx == OPT_TRANSPARENCY   ? set.keyed_tiles
                            : fx == OPT_TRANSLUCENCY ? set.blended_tiles
                                                     : set.keyed_blended_tiles;
  return 1;
}

}  // namespace

// Only selects the function for the format; nothing is converted until the caller invokes the
// returned pointer.
Result (*art_converter(std::int32_t format))() {
  return with_format(format, []<class F>() { return &convert_art_variant<F>; });
}

// The offset tables and render_slots stay as they were; the cleared flag and null buffers are what
// stop drawing. Calling it again is harmless.
void free_art() {
  art.complete = false;
  for (auto& buffer : art.buffer) buffer.reset();
}

}  // namespace murel
