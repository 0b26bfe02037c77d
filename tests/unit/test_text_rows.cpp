// Text copies only the rows of each glyph that keyed art can change; the
// pixels must be those of the whole 14 x 20 glyph copied, for every
// character code, in every pixel format and combination of transparency
// and translucency, over the desktop picture.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bg/bg.h"
#include "dd/dd.h"
#include "game/game.h"
#include "game_screen.h"
#include "main/main.h"
#include "platform/platform.h"
#include "sprite/sprite.h"
#include "windoze/windoze.h"

namespace murel {
namespace {

class TextRows : public testing::FormatEffectsTest {};

TEST_P(TextRows, EveryGlyphDrawsThePixelsOfItsWholeCopy) {
  const std::uint32_t effects = GetParam().effects;
  ASSERT_TRUE(start_display(OPT_BACKGROUND));
  const std::size_t size = static_cast<std::size_t>(surface_pitch) * SCREEN_HEIGHT;
  std::vector<std::uint8_t> text(size), whole(size);
  render_slots.draw_background(text.data());
  render_slots.draw_background(whole.data());
  // Every code but the tab (which draws nothing), 40 to a line.
  int trimmed = 0;
  for (int code = 1; code < 256; ++code) {
    if (code == '\t') continue;
    const int x = 16 + 14 * ((code - 1) % 40), y = 16 + 24 * ((code - 1) / 40);
    const char one[2] = {static_cast<char>(code), 0};
    draw_text(text.data(), x, y, one);
    render_slots.blit_sprite(art.buffer[ART_FONT].get() + glyph_offsets[code],
                             whole.data() + y * surface_pitch + x * bytes_per_pixel, 14, 20);
    trimmed += glyph_rows[code].count < 20;
  }
  EXPECT_TRUE(text == whole);
  if (effects & OPT_TRANSPARENCY) {
    EXPECT_GT(trimmed, 100) << "keyed glyphs skip their empty rows";
  } else {
    EXPECT_EQ(trimmed, 0) << "every row of opaque or blended glyphs is drawn";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, TextRows,
                         ::testing::ValuesIn(testing::every_format_and_effects()),
                         testing::format_effects_name);

}  // namespace
}  // namespace murel
