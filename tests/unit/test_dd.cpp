// The display layer over a scripted display: format detection, locking
// before setup, lost surfaces, releases and the per-second frame counts.
#include <gtest/gtest.h>

#include "dd/dd.h"
#include "fake_platform.h"

namespace murel {
using testing::CoreTest;
using testing::FakePlatform;
using testing::ScopedPlatform;
namespace {

// A display whose description and failures a test sets.
class FakeDisplay : public murel::testing::FakePlatform {
 public:
  // The pitch leaves room for 672 pixels of 4 bytes, and `pixels` below holds 480 such rows.
  SurfaceDesc desc{672 * 4, true, 32, 0xFF0000, 0x00FF00, 0x0000FF};
  int lost_locks = 0;  // the next this many locks report a lost surface
  int locks = 0, restores = 0, releases = 0, blits = 0;
  std::vector<std::string> boxes;
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(672 * 4 * 480);

  std::uint32_t get_surface_desc(SurfaceDesc& d) override {
    d = desc;
    return RESULT_OK;
  }
  std::uint32_t lock_surface(std::uint8_t*& p) override {
    ++locks;
    // A lost lock is still counted in `locks`, and leaves the caller's pointer untouched.
    if (lost_locks > 0) {
      --lost_locks;
      return RESULT_SURFACE_LOST;
    }
    p = pixels.data();
    return RESULT_OK;
  }
  // Both restores share one counter, so recovering the two surfaces once adds 2.
  std::uint32_t restore_primary() override { return ++restores, RESULT_OK; }
  std::uint32_t restore_offscreen() override { return ++restores, RESULT_OK; }
  void release_display() override { ++releases; }
  std::uint32_t blit_to_screen(int, int) override { return ++blits, RESULT_OK; }
  void message_box(const std::string&, const std::string& text, bool) override {
    boxes.push_back(text);
  }
};

class DisplayTest : public murel::testing::CoreTest {
 protected:
  // Releases what an earlier test may have left set up, so that each test starts without a
  // display. `display` is declared before `scoped_`, so it outlives it, and the destructor's
  // release runs while both still exist.
  DisplayTest() : scoped_(&display) { release_display(); }
  ~DisplayTest() override { release_display(); }
  FakeDisplay display;

 private:
  ScopedPlatform scoped_;
};

TEST_F(DisplayTest, DetectsTheFourFormatsAndRefusesTheRest) {
  // Depth and all three masks must match together: the refused rows include swapped red and blue
  // at 32 bits, and a 5:6:5 red with a 5:5:5 green at 16.
  const struct {
    std::uint32_t bits, red, green, blue;
    int format;  // -1: refused
  } cases[] = {
      {16, 0x7C00, 0x03E0, 0x001F, 0},  {16, 0xF800, 0x07E0, 0x001F, 1},
      {24, 0xFF0000, 0xFF00, 0xFF, 2},  {32, 0xFF0000, 0xFF00, 0xFF, 3},
      {15, 0x7C00, 0x03E0, 0x001F, -1}, {32, 0x0000FF, 0xFF00, 0xFF0000, -1},
      {16, 0xF800, 0x03E0, 0x001F, -1}, {8, 0, 0, 0, -1},
  };
  for (const auto& c : cases) {
    display.boxes.clear();
    display.desc = {672 * 4, true, c.bits, c.red, c.green, c.blue};
    EXPECT_EQ(static_cast<bool>(init_display()), c.format >= 0) << c.bits << " " << c.red;
    if (c.format >= 0) {
      EXPECT_EQ(pixel_format, c.format);
      EXPECT_TRUE(display.boxes.empty());
    } else {
      EXPECT_EQ(display.boxes, std::vector<std::string>{
                                   "Unsupported pixel format, need 16, 24, or 32 bits per pixel."});
    }
    // Needed after refusals too, since a refused format leaves the platform objects held, as the
    // failure table further down checks.
    release_display();
  }
  // The description is still the refused 8-bit one, so this also shows that the colour model is
  // judged before the format. The box of that last case was not cleared, hence back().
  display.desc.rgb = false;
  EXPECT_FALSE(init_display());
  EXPECT_EQ(display.boxes.back(), "Unsupported color model.");
}

TEST_F(DisplayTest, NothingIsLockedOrShownBeforeSetup) {
  FrameSurface s;
  // The two calls differ before setup: locking fails with a message, while presenting reports
  // success and does nothing. Neither reaches the platform.
  EXPECT_EQ(lock_surface(s), 0);
  EXPECT_EQ(display.boxes, std::vector<std::string>{"DirectDraw not initialized."});
  EXPECT_EQ(display.locks, 0);
  EXPECT_EQ(present_frame(), 1);
  EXPECT_EQ(display.blits, 0);
}

TEST_F(DisplayTest, ALostSurfaceThatRestoresIsInvisible) {
  ASSERT_TRUE(init_display());
  // Locks 1 and 2 are lost, each followed by a restore of both surfaces, and lock 3 succeeds: 3
  // locks and 4 restores.
  display.lost_locks = 2;
  FrameSurface s;
  EXPECT_EQ(lock_surface(s), 1);
  EXPECT_EQ(s.pixels, display.pixels.data());
  EXPECT_EQ(display.locks, 3);
  EXPECT_EQ(display.restores, 4);
  EXPECT_TRUE(display.boxes.empty());
  EXPECT_EQ(surface_pitch, 672 * 4);
}

TEST_F(DisplayTest, ReleasingTwiceReleasesOnce) {
  ASSERT_TRUE(init_display());
  release_display();
  release_display();
  // The second call must find nothing to release; the fixture's constructor also called
  // release_display before setup, and that must not count either.
  EXPECT_EQ(display.releases, 1);
  EXPECT_EQ(display_ready, 0);
}

TEST_F(DisplayTest, FrameCountsCloseAWindowAtTheFirstFrameAfterASecond) {
  // The clock is set before init_display so that the frame times below count from 0.
  display.now_ms = 0;
  ASSERT_TRUE(init_display());
  // 1000 ms exactly does not close the window; the next frame does.
  for (int i = 0; i < 100; ++i) {
    display.now_ms = 10 * (i + 1);
    ASSERT_EQ(present_frame(), 1);
  }
  EXPECT_EQ(fps_history[0], 0);
  // The frame that closes the window is counted in it: 100 frames up to 1000 ms and this one make
  // 101. frame_counter is not reset by the closing.
  display.now_ms = 1001;
  ASSERT_EQ(present_frame(), 1);
  EXPECT_EQ(fps_history[0], 101);
  EXPECT_EQ(fps_history_index, 1);
  EXPECT_EQ(frame_counter, 101);
}

TEST_F(DisplayTest, FrameCounterWrapsPastTheLargestCount) {
  ASSERT_TRUE(init_display());
  // Signed overflow is undefined in C++, so the counter has to be advanced in a way that wraps by
  // definition, such as through an unsigned type.
  frame_counter = INT32_MAX;
  ASSERT_EQ(present_frame(), 1);
  EXPECT_EQ(frame_counter, INT32_MIN);
  ASSERT_EQ(present_frame(), 1);
  EXPECT_EQ(frame_counter, INT32_MIN + 1);
}

// Each row of the display's failure table: the call that fails, the boxes
// in order, and which platform objects are still held afterwards.
class FailingDisplay : public FakeDisplay {
 public:
  // Matched against the name each override passes to answer(); left empty, no call fails.
  std::string failing;  // the call that fails
  std::uint32_t code = RESULT_FAIL;
  bool restore_fails = false;
  bool display = false, primary = false, offscreen = false;  // held

  std::uint32_t answer(const char* call) const { return failing == call ? code : RESULT_OK; }
  std::uint32_t display_create() override {
    const std::uint32_t r = answer("create");
    // Set only on success, so a failed creation leaves nothing marked as held.
    display = r == RESULT_OK;
    return r;
  }
  std::uint32_t set_cooperative_level() override { return answer("windowed"); }
  std::uint32_t create_primary_surface() override {
    const std::uint32_t r = answer("primary");
    primary = r == RESULT_OK;
    return r;
  }
  std::uint32_t create_offscreen_surface(int, int) override {
    const std::uint32_t r = answer("offscreen");
    offscreen = r == RESULT_OK;
    return r;
  }
  std::uint32_t get_surface_desc(SurfaceDesc& d) override {
    d = desc;
    return answer("desc");
  }
  std::uint32_t lock_surface(std::uint8_t*& p) override {
    // The pointer is set even when the answer is a failure. Unlike the countdown in FakeDisplay,
    // the answer stays the same, so a lost surface stays lost however often it is locked again.
    p = pixels.data();
    return answer("lock");
  }
  std::uint32_t unlock_surface() override { return answer("unlock"); }
  std::uint32_t blit_to_screen(int, int) override { return answer("blit"); }
  // Only the primary surface can refuse; restore_offscreen keeps the inherited success.
  std::uint32_t restore_primary() override { return restore_fails ? RESULT_FAIL : RESULT_OK; }
  void release_primary() override { primary = false; }
  void release_offscreen() override { offscreen = false; }
  void release_display() override { display = false; }
};

TEST_F(DisplayTest, EveryFailureShowsItsBoxesAndReleasesWhatTheTableSays) {
  // The lost-surface rows expect this number too: it is the failed restore's RESULT_FAIL, not the
  // code that reported the loss.
  const std::string e = "Error 80004005: ";
  const struct Row {
    const char* failing;
    std::uint32_t code;
    bool restore_fails;
    SurfaceDesc desc;
    std::vector<std::string> boxes;
    bool held;  // the objects are kept until shutdown
  } rows[] = {
      {"create", RESULT_FAIL, false, {}, {e + "Can not create DirectDraw object."}, false},
      {"windowed", RESULT_FAIL, false, {}, {e + "Can not set windowed mode."}, false},
      {"primary", RESULT_FAIL, false, {}, {e + "Can not create primary surface."}, false},
      {"offscreen", RESULT_FAIL, false, {}, {e + "Can not create surface."}, false},
      {"desc", RESULT_FAIL, false, {}, {e + "DDScreen->GetSurfaceDesc()"}, false},
      {"",
       0,
       false,
       {672 * 4, false, 32, 0xFF0000, 0xFF00, 0xFF},
       {"Unsupported color model."},
       true},
      {"",
       0,
       false,
       {672 * 2, true, 16, 0x7C00, 0x7E0, 0x1F},
       {"Unsupported pixel format, need 16, 24, or 32 bits per pixel."},
       true},
      {"lock", RESULT_FAIL, false, {}, {e + "Can not lock screen."}, false},
      {"lock",
       RESULT_SURFACE_LOST,
       true,
       {},
       {e + "Surfaces lost and can not be restored.", "Can not lock screen"},
       false},
      {"unlock", RESULT_FAIL, false, {}, {e + "Can not unlock screen."}, false},
      {"blit", RESULT_FAIL, false, {}, {e + "Can not blit."}, false},
      {"blit",
       RESULT_SURFACE_LOST,
       true,
       {},
       {e + "Surfaces lost and can not be restored.", "Can not blit"},
       false},
  };
  for (const Row& row : rows) {
    FailingDisplay d;
    // Takes the place of the fixture's display for one row. `d` is declared first, so it is still
    // alive when `scoped` ends.
    ScopedPlatform scoped(&d);
    d.failing = row.failing;
    d.code = row.code;
    d.restore_fails = row.restore_fails;
    // A row with an empty description has pitch 0 and keeps the working 32-bit default.
    if (row.desc.pitch != 0) d.desc = row.desc;
    const std::string call = row.failing;
    int result = init_display() ? 1 : 0;
    // These rows need a setup that succeeds, and then test the call itself; in the others
    // init_display is what must fail.
    if (call == "lock" || call == "unlock" || call == "blit") {
      ASSERT_EQ(result, 1) << call;
      FrameSurface s;
      result = call == "lock"     ? lock_surface(s)
               : call == "unlock" ? unlock_surface()
                                  : present_frame();
    }
    SCOPED_TRACE(row.boxes.back());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(display_ready, 0);
    EXPECT_EQ(d.boxes, row.boxes);
    // In the held rows display_ready is 0 while all three objects exist, so release_display cannot
    // go by that flag alone.
    if (row.held) {
      EXPECT_TRUE(d.display && d.primary && d.offscreen);
    } else {
      EXPECT_FALSE(d.display || d.primary || d.offscreen);
    }
    // Has to run before `scoped` ends, so that the releases reach `d` and clear its flags.
    release_display();  // shutdown releases what was held, once
    EXPECT_FALSE(d.display || d.primary || d.offscreen);
  }
}

}  // namespace
}  // namespace murel
