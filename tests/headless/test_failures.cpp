// Every failure the start-up and the frames can meet, reproduced through
// the headless backend's faults: the boxes in order with their exact
// texts, a normal exit and the settings written back.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"

namespace murel_test {
namespace {

struct FailureCase {
  std::vector<std::string> faults;
  std::string script;
  std::vector<std::string> boxes;  // texts of the "Error" boxes, in order
  bool saved = true;               // the store can be written
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  for (const auto& f : c.faults) *os << f << ' ';
}

class FailureTable : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureTable, ShowsItsBoxesAndShutsDownNormally) {
  const FailureCase& c = GetParam();
  Sandbox box;
  std::vector<std::string> args;
  for (const auto& f : c.faults) {
    args.push_back("--fail");
    args.push_back(f);
  }
  const Outcome run = run_murel(box, c.script, args);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::vector<std::string> expected;
  for (const auto& text : c.boxes) expected.push_back("\"Error\" \"" + text + "\"");
  EXPECT_EQ(run.boxes(), expected) << run.log;
  // Each box is preceded by making the cursor visible.
  const auto events = run.events();
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].rfind("box ", 0) == 0) {
      ASSERT_GT(i, 0u);
      EXPECT_EQ(events[i - 1], "cursor show");
    }
  }
  // Shutdown still saved the settings: the run counted.
  if (c.saved) {
    const std::string store = read_file(box.store());
    EXPECT_NE(store.find("\"exec_count\"=hex:01,00,00,00"), std::string::npos) << store;
  } else {
    EXPECT_FALSE(fs::exists(box.store()));
  }
}

const std::string e = "Error 80004005: ";
const std::string play = "frames 3\n";

INSTANTIATE_TEST_SUITE_P(
    StartAndFrames, FailureTable,
    ::testing::Values(
        FailureCase{{"capture"}, "", {"Can not capture the desktop."}},
        FailureCase{{"capture_memory"}, "", {"Not enough memory."}},
        FailureCase{{"register_class"}, "", {"RegisterClass failed"}},
        FailureCase{{"create_window"}, "", {"CreateWindow failed"}},
        FailureCase{{"display_create"}, "", {e + "Can not create DirectDraw object."}},
        FailureCase{{"cooperative_level"}, "", {e + "Can not set windowed mode."}},
        FailureCase{{"primary_surface"}, "", {e + "Can not create primary surface."}},
        FailureCase{{"offscreen_surface"}, "", {e + "Can not create surface."}},
        FailureCase{{"surface_desc"}, "", {e + "DDScreen->GetSurfaceDesc()"}},
        FailureCase{{"color_model"}, "", {"Unsupported color model."}},
        FailureCase{{"surface_format"},
                    "",
                    {"Unsupported pixel format, need 16, 24, or 32 bits per pixel."}},
        FailureCase{{"art_memory"}, "", {"Not enough memory."}},
        FailureCase{{"find_resource"}, "", {"FindResource"}},
        FailureCase{{"load_resource"}, "", {"LoadResource"}},
        FailureCase{{"lock"}, play, {e + "Can not lock screen."}},
        FailureCase{{"unlock"}, play, {e + "Can not unlock screen."}},
        FailureCase{{"blit"}, play, {e + "Can not blit."}},
        FailureCase{{"lock_lost", "restore"},
                    play,
                    {e + "Surfaces lost and can not be restored.", "Can not lock screen"}},
        FailureCase{{"blit_lost", "restore"},
                    play,
                    {e + "Surfaces lost and can not be restored.", "Can not blit"}},
        // A lost surface that restores cleanly is invisible.
        FailureCase{{}, "fail lock_lost\nfail blit_lost\nframes 3\n", {}},
        // A missing store is a first run, not an error.
        FailureCase{{"store_open"}, play, {}, false}));

TEST(FrameFailure, EndsTheRunAtTheFailedFrame) {
  Sandbox box;
  const Outcome run = run_murel(box, "frames 5\nfail blit\nframes 5\ndump -\n");
  EXPECT_EQ(run.exit_code, 0);
  // The failed frame destroyed the window; the script went no further.
  EXPECT_TRUE(run.dumps.empty());
  const auto lines = lines_of(run.log);
  const auto box_line =
      std::find(lines.begin(), lines.end(), "6 box \"Error\" \"Error 80004005: Can not blit.\"");
  ASSERT_NE(box_line, lines.end()) << run.log;
  ASSERT_NE(box_line + 1, lines.end());
  EXPECT_EQ(*(box_line + 1), "6 destroy");
}

}  // namespace
}  // namespace murel_test
