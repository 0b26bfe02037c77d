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
    if (lost_locks > 0) {
      --lost_locks;
      return RESULT_SURFACE_LOST;
    }
    p = pixels.data();
    return RESULT_OK;
  }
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
  DisplayTest() : scoped_(&display) { release_display(); }
  ~DisplayTest() override { release_display(); }
  FakeDisplay display;

 private:
  ScopedPlatform scoped_;
};

TEST_F(DisplayTest, DetectsTheFourFormatsAndRefusesTheRest) {
  const struct {
    std::uint32_t bits, red, green, blue;
    int format;  // -1: refused
  } cases[] = {
      {16, 0x7C00, 0x03E0, 0x001F, 0},   {16, 0xF800, 0x07E0, 0x001F, 1},
      {24, 0xFF0000, 0xFF00, 0xFF, 2},   {32, 0xFF0000, 0xFF00, 0xFF, 3},
      {15, 0x7C00, 0x03E0, 0x001F, -1},  {32, 0x0000FF, 0xFF00, 0xFF0000, -1},
      {16, 0xF800, 0x03E0, 0x001F, -1},  {8, 0, 0, 0, -1},
  };
  for (const auto& c : cases) {
    display.boxes.clear();
    display.desc = {672 * 4, true, c.bits, c.red, c.green, c.blue};
    EXPECT_EQ(init_display(), c.format >= 0) << c.bits << " " << c.red;
    if (c.format >= 0) {
      EXPECT_EQ(pixel_format, c.format);
      EXPECT_TRUE(display.boxes.empty());
    } else {
      EXPECT_EQ(display.boxes, std::vector<std::string>{
                                   "Unsupported pixel format, need 16, 24, or 32 bits per pixel."});
    }
    release_display();
  }
  display.desc.rgb = false;
  EXPECT_EQ(init_display(), 0);
  EXPECT_EQ(display.boxes.back(), "Unsupported color model.");
}

TEST_F(DisplayTest, NothingIsLockedOrShownBeforeSetup) {
  FrameSurface s;
  EXPECT_EQ(lock_surface(s), 0);
  EXPECT_EQ(display.boxes, std::vector<std::string>{"DirectDraw not initialized."});
  EXPECT_EQ(display.locks, 0);
  EXPECT_EQ(present_frame(), 1);
  EXPECT_EQ(display.blits, 0);
}

TEST_F(DisplayTest, ALostSurfaceThatRestoresIsInvisible) {
  ASSERT_EQ(init_display(), 1);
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
  ASSERT_EQ(init_display(), 1);
  release_display();
  release_display();
  EXPECT_EQ(display.releases, 1);
  EXPECT_EQ(display_ready, 0);
}

TEST_F(DisplayTest, FrameCountsCloseAWindowAtTheFirstFrameAfterASecond) {
  display.now_ms = 0;
  ASSERT_EQ(init_display(), 1);
  // 1000 ms exactly does not close the window; the next frame does.
  for (int i = 0; i < 100; ++i) {
    display.now_ms = 10 * (i + 1);
    ASSERT_EQ(present_frame(), 1);
  }
  EXPECT_EQ(fps_history[0], 0);
  display.now_ms = 1001;
  present_frame();
  EXPECT_EQ(fps_history[0], 101);
  EXPECT_EQ(fps_history_index, 1);
  EXPECT_EQ(frame_counter, 101);
}

}  // namespace
}  // namespace murel
