// The system screen: the ring of lines, the input line, the blue screen and
// which repaint each frame gets.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dd/dd.h"
#include "sprite/sprite.h"
#include "test_term_fixture.h"
#include "windoze/windoze.h"

namespace murel {
namespace {

using testing::slot_calls;
using testing::TermTest;

// The 22 rows fill from the bottom: the input line is row 21 and the three lines printed by the
// reset sit in rows 18 to 20, the last one blank. last_drawn_top is -1, which matches no top line,
// so the first draw repaints everything.
TEST_F(TermTest, ResetShowsTheBannerAboveThePrompt) {
  const std::vector<std::string> shown = rows();
  for (int r = 0; r < 18; ++r) EXPECT_EQ(shown[r], "") << r;
  EXPECT_EQ(shown[18], "murel 0.93 (12/31/00)");
  EXPECT_EQ(shown[19], "Lumi-lumi mode");
  EXPECT_EQ(shown[20], "");
  EXPECT_EQ(shown[21], "%\t");
  EXPECT_EQ(top_line, 3);
  EXPECT_EQ(prompt_length, 2);
  EXPECT_EQ(last_drawn_top, -1);
  EXPECT_EQ(console_mode, CONSOLE_NORMAL);
}

// The two prompt characters count toward the limit of 43, and Backspace stops at them.
TEST_F(TermTest, ThePromptCannotBeErasedAndTheLineStopsAt43Characters) {
  console_key(VK_BACK);
  console_key(VK_BACK);
  EXPECT_EQ(input(), "%\t");

  type("AB");
  console_key(VK_BACK);
  EXPECT_EQ(input(), "%\tA");

  // The prompt and A take 3 places, so 40 of the 60 X's fit and the rest are dropped.
  type(std::string(60, 'X'));
  EXPECT_EQ(input(), "%\tA" + std::string(40, 'X'));
  console_key(VK_BACK);  // Backspace still works at the limit
  EXPECT_EQ(input().size(), 42u);
  // The Backspace freed a single place: Y takes it and Z is dropped.
  type("YZ");
  EXPECT_EQ(input(), "%\tA" + std::string(39, 'X') + "Y");
}

TEST_F(TermTest, EnterLeavesTheFinishedLineAsTyped) {
  enter("GOAT");
  const std::vector<std::string> shown = above(2);
  EXPECT_EQ(shown[1], "%\tGOAT");
  EXPECT_EQ(input(), "%\t");
}

// F12 goes back to the state in saved_state and asks for a redraw. A held Shift is not carried
// along, and the half-typed CA is still in the rows afterwards.
TEST_F(TermTest, F12LeavesAndKeepsTheScreenForTheNextVisit) {
  saved_state = INPUT_LOOP;
  shift_down = 1;
  type("CA");
  const std::vector<std::string> before = rows();
  console_key(VK_F12);
  EXPECT_EQ(GameState, INPUT_LOOP);
  EXPECT_EQ(RedrawFlag, 1);
  EXPECT_EQ(shift_down, 0);
  EXPECT_EQ(rows(), before);
}

TEST_F(TermTest, ShiftedKeysTypeTheirSigns) {
  shift_down = 1;
  console_key('1');
  console_key(0xBD);
  shift_down = 0;
  console_key(0xBD);
  EXPECT_EQ(input(), "%\t!_-");
}

TEST_F(TermTest, OnlyTheLast21LinesSurviveAboveThePrompt) {
  for (int i = 0; i < 25; ++i) console_print(("line " + std::to_string(i)).c_str());
  const std::vector<std::string> shown = rows();
  EXPECT_EQ(shown[0], "line 4");
  EXPECT_EQ(shown[20], "line 24");
  EXPECT_EQ(shown[21], "");
}

TEST_F(TermTest, OutputIsCutTo63Characters) {
  const std::string long_text(100, 'W');
  console_print(long_text.c_str());
  EXPECT_EQ(above(1)[0], std::string(63, 'W'));
  // Printing the input line onto itself is the same as printing a copy.
  console_set_input("%\tSELF");
  console_print(console_input_line());
  EXPECT_EQ(above(1)[0], "%\tSELF");
}

// Each key would leave a different trace if it were also handled as usual: Enter would move the
// top line, F12 would restore saved_state, and X would be added to the input.
TEST_F(TermTest, TheBlueScreenEndsOnAnyKeyAndTheKeyDoesNothingElse) {
  for (std::uint32_t key : {VK_RETURN, VK_F12, static_cast<std::uint32_t>('X')}) {
    saved_state = WAIT_START;
    enter("BSOD");
    ASSERT_EQ(console_mode, CONSOLE_BLUE_SCREEN);
    EXPECT_EQ(input(), "");
    // Taken after the Enter that ran the command, since that one moves the top line itself.
    const std::int32_t top = top_line;
    console_key(key);
    EXPECT_EQ(console_mode, CONSOLE_NORMAL) << key;
    EXPECT_EQ(input(), "%\t") << key;
    EXPECT_EQ(prompt_length, 2);
    EXPECT_EQ(top_line, top) << key;         // Enter did not execute
    EXPECT_EQ(GameState, SYS_STATE) << key;  // F12 did not leave
  }
}

// Random typing over the whole command set: whatever the keys, the rows
// stay terminated within their slots and the input line within its limit.
TEST_F(TermTest, AnyKeySequenceKeepsTheScreenWellFormed) {
  const char* const words[] = {"CAT ...",
                               "CAT PLAYER",
                               "ED PLAYER0",
                               "VI CURRENT",
                               "ED OPTIONS",
                               "ED FPS",
                               "VI EXEC",
                               "ED LICENSE",
                               "LS",
                               "LS P",
                               "RANK MAX",
                               "RANK CRC",
                               "INFO ",
                               "!!",
                               "1",
                               "BLUE",
                               "GO",
                               "DATE",
                               "CAT CLEAR",
                               "START",
                               "HELP",
                               "-1",
                               "ABC",
                               "0",
                               "12",
                               "99999999999",
                               "-99999999999",
                               "A VERY LONG ANSWER TYPED AT THE PROMPT HERE",
                               "..."};
  // VK_RETURN is listed twice to double its chance, to 2 in 12.
  const std::uint32_t keys[] = {VK_RETURN, VK_RETURN, VK_BACK, VK_F12, VK_TAB, VK_LEFT,
                                VK_F1,     0xBE,      0xBD,    '7',    'X',    VK_DELETE};
  // A fixed seed makes every run type the same keys, so the step number in a failure message can
  // be reproduced.
  std::uint32_t random = 12345;
  const auto next = [&random](std::uint32_t n) {
    // Unsigned arithmetic wraps at 32 bits by definition. The result comes from the upper half
    // because the low bits of such a generator repeat after a short period.
    random = random * 1103515245u + 12345u;
    return (random >> 16) % n;
  };
  bool seen[3] = {};
  for (int step = 0; step < 20000; ++step) {
    if (next(2) == 0) {
      type(words[next(std::size(words))]);
      // Without Enter the word stays in the input line, so later words and keys pile up behind it
      // and reach the length limit.
      if (next(2) == 0) console_key(VK_RETURN);
    } else {
      shift_down = next(8) == 0;
      console_key(keys[next(std::size(keys))]);
    }
    GameState = SYS_STATE;  // go, start and F12 leave; come straight back
    for (int r = 0; r < CONSOLE_LINES; ++r) {
      // strnlen stops at the end of the slot, so a row without a terminator cannot draw the next
      // row into the count.
      ASSERT_LT(strnlen(console_row(r), CONSOLE_LINE_SIZE), 64u) << step;
    }
    ASSERT_LE(input().size(), static_cast<std::size_t>(CONSOLE_INPUT_MAX)) << step;
    // These two range checks must come before seen is indexed with the mode below.
    ASSERT_GE(console_mode, CONSOLE_NORMAL);
    ASSERT_LE(console_mode, CONSOLE_BLUE_SCREEN);
    // The blue screen empties the input line, so there the prompt length is no lower bound.
    if (console_mode != CONSOLE_BLUE_SCREEN) {
      ASSERT_GE(input().size(), static_cast<std::size_t>(prompt_length)) << step;
    }
    // Answers such as 0, -1 or ABC may land in the editor opened by ED FPS; none may bring fps
    // below 2.
    ASSERT_GE(fps, 2) << step;
    seen[console_mode] = true;
  }
  // The run reached the editor and the blue screen, not only the shell.
  EXPECT_TRUE(seen[CONSOLE_NORMAL] && seen[CONSOLE_EDIT] && seen[CONSOLE_BLUE_SCREEN]);
}

// Counts the background work of each frame.
struct DrawLog {
  // The drawing slots are set to lambdas that capture nothing, so the counts have to be static.
  // They outlast a test and need reset() before each use.
  static inline int steps = 0;
  static inline int full = 0;
  static inline std::vector<std::vector<int>> rects;
  static void reset() {
    steps = full = 0;
    rects.clear();
  }
};

class ConsoleDrawTest : public TermTest {
 protected:
  ConsoleDrawTest()
      : pixels_(std::make_unique<std::uint8_t[]>(SCREEN_HEIGHT * 2560)),
        saved_slots_(render_slots),
        saved_pitch_(surface_pitch),
        saved_bpp_(bytes_per_pixel),
        saved_frames_(frame_counter) {
    DrawLog::reset();
    render_slots.step_animation = [] { ++DrawLog::steps; };
    render_slots.draw_background = [](std::uint8_t*) { ++DrawLog::full; };
    render_slots.draw_background_rect = [](std::uint8_t*, int x, int y, int w, int h) {
      DrawLog::rects.push_back({x, y, w, h});
    };
    // 640 pixels of 4 bytes. The buffer is allocated with the same 2560 bytes per row, so the two
    // must change together.
    surface_pitch = 2560;
    bytes_per_pixel = 4;
    // With no redraw pending, a full repaint in the first frame can come only from last_drawn_top.
    RedrawFlag = 0;
  }
  ~ConsoleDrawTest() override {
    render_slots = saved_slots_;
    surface_pitch = saved_pitch_;
    bytes_per_pixel = saved_bpp_;
    frame_counter = saved_frames_;
  }
  void draw() { console_draw(pixels_.get()); }

 private:
  std::unique_ptr<std::uint8_t[]> pixels_;
  RenderSlots saved_slots_;
  std::int32_t saved_pitch_, saved_bpp_, saved_frames_;
};

TEST_F(ConsoleDrawTest, FullRepaintOnlyAfterANewLineOrARedrawRequest) {
  frame_counter = 1;
  draw();  // the first frame after a reset
  EXPECT_EQ(DrawLog::full, 1);
  EXPECT_EQ(last_drawn_top, top_line);

  type("C");
  draw();
  EXPECT_EQ(DrawLog::full, 1);
  // Typing leaves the top line where it was, so only the strip of the input row is repainted, from
  // x 16 to 624.
  EXPECT_EQ(DrawLog::rects, (std::vector<std::vector<int>>{{16, 436, 608, 20}}));

  console_print("moved");
  draw();
  EXPECT_EQ(DrawLog::full, 2);

  RedrawFlag = 1;
  draw();
  EXPECT_EQ(DrawLog::full, 3);
  EXPECT_EQ(RedrawFlag, 0);
  EXPECT_EQ(DrawLog::steps, 0);  // frame 1 is no multiple of 8
}

TEST_F(ConsoleDrawTest, TheAnimationStepsEveryEighthFrameAndEveryBlueScreenFrame) {
  // Frames 0, 8 and 16 step the animation.
  for (frame_counter = 0; frame_counter < 24; ++frame_counter) draw();
  EXPECT_EQ(DrawLog::steps, 3);

  DrawLog::reset();
  enter("B");
  // Blue screen frames repaint in full without recording the top line, so this value must survive
  // the five draws.
  const std::int32_t drawn = last_drawn_top;
  // None of the frames 1 to 5 is a multiple of 8, so all five steps are due to the blue screen.
  for (frame_counter = 1; frame_counter <= 5; ++frame_counter) draw();
  EXPECT_EQ(DrawLog::steps, 5);
  EXPECT_EQ(DrawLog::full, 5);
  EXPECT_TRUE(DrawLog::rects.empty());
  EXPECT_EQ(last_drawn_top, drawn);

  // Leaving it: the Enter that ran B moved the top line, so all rows come back.
  console_key('X');
  draw();
  EXPECT_EQ(DrawLog::full, 6);
  EXPECT_EQ(last_drawn_top, top_line);
}

}  // namespace
}  // namespace murel
