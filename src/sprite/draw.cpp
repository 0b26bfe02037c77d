#include <cstddef>
#include <cstdio>
#include <cstring>

#include "dd/dd.h"
#include "dd/pixel.h"
#include "game/game.h"
#include "sprite/sprite.h"

namespace murel {
namespace {

// Source rows follow each other; the surface's are surface_pitch apart.
template <int Bpp>
void blit_opaque(const std::uint8_t* source, std::uint8_t* destination, int width, int height) {
  const std::size_t row = static_cast<std::size_t>(width) * Bpp;
  for (int y = 0; y < height; ++y, source += row, destination += surface_pitch) {
    copy_row(destination, source, row);
  }
}

std::uint8_t* at(std::uint8_t* surface, int x, int y) {
  return surface + y * surface_pitch + x * bytes_per_pixel;
}

// A failed conversion after an option change can leave buffers absent or
// unconverted; nothing is drawn from those.
void sprite(ArtImage image, std::int32_t offset, std::uint8_t* destination, int width, int height) {
  const std::uint8_t* buffer = art.buffer[image].get();
  if (art.complete && buffer != nullptr) {
    render_slots.blit_sprite(buffer + offset, destination, width, height);
  }
}

// The same at window position (x, y), noted as drawn.
void sprite_at(ArtImage image, std::int32_t offset, std::uint8_t* surface, int x, int y, int width,
               int height) {
  note_drawn(x, y, width, height);
  sprite(image, offset, at(surface, x, y), width, height);
}

void digit_glyph(std::uint8_t* surface, int x, int y, int glyph) {
  sprite_at(ART_NUMBERS, glyph * 640 * bytes_per_pixel, surface, x, y, 20, 32);
}

}  // namespace

void blit_opaque16(const std::uint8_t* s, std::uint8_t* d, int w, int h) {
  blit_opaque<2>(s, d, w, h);
}
void blit_opaque24(const std::uint8_t* s, std::uint8_t* d, int w, int h) {
  blit_opaque<3>(s, d, w, h);
}
void blit_opaque32(const std::uint8_t* s, std::uint8_t* d, int w, int h) {
  blit_opaque<4>(s, d, w, h);
}

void draw_text(std::uint8_t* surface, int x, int y, const char* text) {
  note_drawn(x, y, 14 * static_cast<int>(std::strlen(text)), 20);
  std::uint8_t* destination = at(surface, x, y);
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
    // A tab leaves what is under it; every other code has a glyph, blank
    // or question mark at worst.
    if (*c != '\t' && glyph_rows[*c].count > 0) {
      const GlyphRowRange rows = glyph_rows[*c];
      sprite(ART_FONT, glyph_offsets[*c] + rows.first * 14 * bytes_per_pixel,
             destination + rows.first * surface_pitch, 14, rows.count);
    }
    destination += 14 * bytes_per_pixel;
  }
}

void draw_number(std::uint8_t* surface, int x, int y, int value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*d", digits, value);
  // More digits than asked for: the leading ones show. A sign has no glyph.
  for (int i = 0; i < digits && text[i]; ++i) {
    if (text[i] >= '0' && text[i] <= '9') digit_glyph(surface, x + 20 * i, y, text[i] - '0');
  }
}

void draw_time(std::uint8_t* surface) {
  const std::uint32_t rate = fps > 0 ? static_cast<std::uint32_t>(fps) : 1;
  std::uint32_t seconds = current_record.time / rate;
  const std::uint32_t minutes = seconds / 60;
  seconds %= 60;
  char text[16];
  // The play time wraps before 100 minutes; the modulo only keeps a
  // damaged record from widening the text.
  std::snprintf(text, sizeof text, "%02u:%02u", minutes % 100, seconds);
  for (int i = 0; i < 5; ++i) digit_glyph(surface, 91 + 20 * i, 16, i == 2 ? 10 : text[i] - '0');
}

namespace {
// Out of range would address outside the tables and the sheet; no caller
// passes such values, so they are simply not drawn.
bool tile_in_range(int column, int row, int colour, int sheet) {
  return column >= 0 && column <= 18 && row >= 0 && row <= 12 && colour >= 1 && colour <= 6 &&
         sheet >= 0 && sheet <= 2;
}
}  // namespace

void draw_tile(std::uint8_t* surface, int column, int row, int colour, int sheet) {
  if (!tile_in_range(column, row, colour, sheet)) return;
  note_drawn(cell_left(column), cell_top(row), CELL_SIZE, CELL_SIZE);
  sprite(static_cast<ArtImage>(ART_TILES0 + sheet), (colour - 1) * 1024 * bytes_per_pixel,
         surface + cell_offsets[column][row], 32, 32);
}

bool draw_tiles_over(std::uint8_t* surface, int row, const int* colours, const int* sheets,
                     const TileUnder& under) {
  if (row < 0 || row > 12 || under.edge < 0 || under.edge > cell_left(0) || !art.complete ||
      render_slots.tiles_over == nullptr) {
    return false;
  }
  TileArt tiles[19];
  for (int column = 0; column < 19; ++column) {
    if (!tile_in_range(column, row, colours[column], sheets[column])) continue;
    const std::uint8_t* buffer = art.buffer[ART_TILES0 + sheets[column]].get();
    if (buffer == nullptr) continue;
    const ArtSet::TileFacts& facts = art.tiles[sheets[column]][colours[column] - 1];
    tiles[column] = {buffer + (colours[column] - 1) * 1024 * bytes_per_pixel, facts.keys,
                     facts.halved};
  }
  // The whole run is written, the cells without a tile and the edges too.
  note_drawn(cell_left(0) - under.edge, cell_top(row), 19 * CELL_SIZE + 2 * under.edge, CELL_SIZE);
  render_slots.tiles_over(tiles, 19, under,
                          surface + cell_offsets[0][row] - under.edge * bytes_per_pixel);
  return true;
}

void draw_time_label(std::uint8_t* surface) { sprite_at(ART_LABEL1, 0, surface, 16, 16, 68, 32); }
void draw_level_label(std::uint8_t* surface) { sprite_at(ART_LABEL2, 0, surface, 230, 16, 84, 32); }
void draw_score_label(std::uint8_t* surface) { sprite_at(ART_LABEL3, 0, surface, 413, 16, 84, 32); }
void draw_start_prompt(std::uint8_t* surface) {
  sprite_at(ART_LABEL0, 0, surface, 220, 447, 200, 17);
}

void draw_title(std::uint8_t* surface) {
  const std::uint8_t* title = art.buffer[ART_TITLE].get();
  if (art.complete && title != nullptr) {
    note_drawn(160, 150, 320, 180);
    render_slots.blit_picture(title, at(surface, 160, 150), 320, 180);
  }
}

}  // namespace murel
