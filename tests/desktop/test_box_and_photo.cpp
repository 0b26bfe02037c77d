// The backend's own arithmetic without a window: the message box's layout
// (tab columns lined up, the texts drawn as given), the photograph brought
// from physical pixels to the program's, and the automatic scale.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/sdl/box_model.h"
#include "platform/sdl/menu_model.h"
#include "platform/sdl/photo.h"

namespace murel::sdl {
namespace {

const char* const HELP =
    "Global keys\n\n    Q\t\tQuit\n    ESC\t\tMenu\n\nIn game keys\n\n    Left\t\tMove block "
    "left\n    Right\t\tMove block right\n    Up\t\tChange orientation\n    Down\t\tDrop "
    "block\n\n    P\t\tPause\n    S\t\tSound\n\n    R\t\tReset\n    D\t\tRecapture desktop\n"
    "    F\t\tRecalibrate frame rate\n";

TEST(MessageBox, TabColumnsLineUpOnEveryLine) {
  const BoxModel box("murel", HELP, false);
  std::map<std::string, int> x;
  std::vector<std::string> texts;
  for (const BoxModel::Run& run : box.runs()) {
    x[run.text] = run.x;
    texts.push_back(run.text);
  }
  // Every description starts at one column, right of the widest key name.
  const std::vector<std::string> descriptions = {"Quit",
                                                 "Menu",
                                                 "Move block left",
                                                 "Move block right",
                                                 "Change orientation",
                                                 "Drop block",
                                                 "Pause",
                                                 "Sound",
                                                 "Reset",
                                                 "Recapture desktop",
                                                 "Recalibrate frame rate"};
  std::set<int> columns;
  for (const std::string& d : descriptions) {
    ASSERT_TRUE(x.contains(d)) << d;
    columns.insert(x[d]);
  }
  EXPECT_EQ(columns.size(), 1u);
  EXPECT_GE(*columns.begin(), x["    Right"] + menu_text_width("    Right") + BOX_COLUMN_GAP);
  // The texts are drawn as they stand, leading blanks included, and the
  // key names share the first column with the headings.
  EXPECT_EQ(x["    Q"], x["Global keys"]);
  EXPECT_EQ(texts.front(), "Global keys");
  EXPECT_EQ(texts.back(), "Recalibrate frame rate");
  EXPECT_EQ(texts.size(), 2u + 2u * 11u);
  // One text line a line of the text, blank ones included; the button
  // under the last, everything inside the box.
  int last_baseline = 0;
  for (const BoxModel::Run& run : box.runs()) last_baseline = std::max(last_baseline, run.baseline);
  const int lines = 18;  // the final line end closes the last line
  EXPECT_EQ(last_baseline - box.runs().front().baseline, (lines - 1) * BOX_LINE_HEIGHT);
  EXPECT_GT(box.button().y, last_baseline);
  EXPECT_LE(box.button().y + box.button().h, box.height());
  EXPECT_LE(x["Recalibrate frame rate"] + menu_text_width("Recalibrate frame rate"), box.width());
}

TEST(MessageBox, ErrorBoxesShowTheIconBesideTheText) {
  const BoxModel plain("Error", "Not enough memory.", false);
  const BoxModel error("Error", "Not enough memory.", true);
  ASSERT_EQ(error.runs().size(), 1u);
  EXPECT_EQ(error.runs()[0].text, "Not enough memory.");
  EXPECT_EQ(error.runs()[0].x - plain.runs()[0].x, BOX_ICON_SIZE + BOX_PAD);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(error.width()) * error.height());
  error.draw(pixels.data(), error.width(), false);
  // The icon's centre is red, the face around it light.
  const int cx = BOX_BORDER + BOX_PAD + BOX_ICON_SIZE / 2 - 6;
  const int cy = BOX_BORDER + BOX_TITLE_HEIGHT + BOX_PAD + BOX_ICON_SIZE / 2;
  EXPECT_EQ(pixels[static_cast<std::size_t>(cy) * error.width() + cx], 0xD0342Cu);
  EXPECT_EQ(pixels[static_cast<std::size_t>(error.height() - 3) * error.width() + 3], 0xF2F2F2u);
}

RgbImage picture(int w, int h, std::vector<std::uint8_t> rgb) { return {w, h, std::move(rgb)}; }

TEST(Photo, ReducesByWholeFactorsByAveragingBlocks) {
  // 4 x 2 to 2 x 1: each output pixel the rounded mean of a 2 x 2 block.
  const RgbImage in = picture(4, 2, {0,   0,   0,   255, 255, 255, 10, 20, 30, 11, 21, 31,
                                     255, 255, 255, 0,   0,   0,   12, 22, 32, 13, 23, 34});
  const RgbImage out = resize_box(in, 2, 1);
  ASSERT_EQ(out.rgb.size(), 6u);
  EXPECT_EQ(out.rgb, (std::vector<std::uint8_t>{128, 128, 128, 12, 22, 32}));
  // The same size is the picture itself; a non-whole ratio still covers
  // the whole picture, every input row and column used.
  EXPECT_EQ(resize_box(in, 4, 2).rgb, in.rgb);
  const RgbImage third = resize_box(picture(3, 1, {30, 0, 0, 60, 0, 0, 90, 0, 0}), 2, 1);
  EXPECT_EQ(third.rgb, (std::vector<std::uint8_t>{30, 0, 0, 75, 0, 0}));
}

TEST(Scale, TheLargestThatFitsHalfTheScreen) {
  const struct {
    int w, h, scale;
  } cases[] = {{3840, 2160, 2}, {1920, 1080, 1}, {2560, 1440, 1}, {1024, 768, 1},   {640, 480, 1},
               {5120, 2880, 3}, {7680, 4320, 4}, {3840, 1000, 1}, {40000, 40000, 8}};
  for (const auto& c : cases) {
    EXPECT_EQ(automatic_scale(c.w, c.h), c.scale) << c.w << " x " << c.h;
  }
  EXPECT_EQ(floor_div(-1, 2), -1);
  EXPECT_EQ(floor_div(-4, 2), -2);
  EXPECT_EQ(floor_div(5, 2), 2);
}

}  // namespace
}  // namespace murel::sdl
