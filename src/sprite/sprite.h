// The built-in art converted into the screen's pixel format, and the
// primitives everything but the background is drawn with: opaque copies,
// text, large digits, the play time, tiles and the fixed images.
#pragma once

#include <cstdint>
#include <memory>

#include "base/geometry.h"
#include "base/result.h"

namespace murel {

struct TileUnder;  // dd/dd.h

enum ArtImage : int {
  ART_LABEL0,
  ART_LABEL1,
  ART_LABEL2,
  ART_LABEL3,
  ART_NUMBERS,
  ART_TITLE,
  ART_TILES0,  // plain
  ART_TILES1,  // green
  ART_TILES2,  // red
  ART_FONT,
  ART_COUNT
};

constexpr int TILE_SHEETS = 3, SHEET_TILES = 6;

struct ArtSet {
  std::unique_ptr<std::uint8_t[]> buffer[ART_COUNT];
  // What the conversion found out about each tile, for the copies of a run
  // of tiles in one pass (TileArt): colour c of sheet s at tiles[s][c - 1].
  struct TileFacts {
    std::uint32_t keys[32];
    bool halved;
  };
  TileFacts tiles[TILE_SHEETS][SHEET_TILES];
  // Set by a conversion that finished. A failed one leaves the buffers it
  // obtained held but unconverted, and nothing is drawn from those.
  bool complete = false;
};
extern ArtSet art;
extern std::int32_t bytes_per_pixel;
extern std::int32_t cell_offsets[BOARD_COLUMNS][COLUMN_CELLS];
extern std::int32_t glyph_offsets[256];
// The rows of each glyph that text copies: from `first`, `count` of the
// 20 (none for a glyph that keyed art leaves entirely untouched).
struct GlyphRowRange {
  std::int32_t first = 0;
  std::int32_t count = 20;
};
extern GlyphRowRange glyph_rows[256];
// Scratch of the conversion, one pixel value per image index; after a
// successful conversion it holds the red ramp.
extern std::uint32_t colour_table[256];

// The variant of convert_art for a pixel format.
Result (*art_converter(std::int32_t format))();
void free_art();

void reset_sprite_state();

// The opaque copies, one per pixel size (2, 3, 4 bytes).
void blit_opaque16(const std::uint8_t* source, std::uint8_t* destination, int width, int height);
void blit_opaque24(const std::uint8_t* source, std::uint8_t* destination, int width, int height);
void blit_opaque32(const std::uint8_t* source, std::uint8_t* destination, int width, int height);

void draw_text(std::uint8_t* surface, int x, int y, const char* text);
void draw_number(std::uint8_t* surface, int x, int y, int value, int digits);
void draw_time(std::uint8_t* surface);
void draw_tile(std::uint8_t* surface, int column, int row, int colour, int sheet);
// The cells of board row `row` in one pass over what `under` describes
// (RenderSlots' tiles_over), colours[c] and sheets[c] the tile of column c,
// a colour outside 1 to 6 for none, and under.edge pixels on either side
// (at most the 16 left of the board); false, with nothing drawn, where that
// copy or the art is missing.
bool draw_tiles_over(std::uint8_t* surface, int row, const int* colours, const int* sheets,
                     const TileUnder& under);
void draw_time_label(std::uint8_t* surface);
void draw_level_label(std::uint8_t* surface);
void draw_score_label(std::uint8_t* surface);
void draw_start_prompt(std::uint8_t* surface);
void draw_title(std::uint8_t* surface);

}  // namespace murel
