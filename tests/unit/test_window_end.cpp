// The end of the window: nothing reaches the game once it is destroyed, the
// quit survives the loops inside the program that empty the queue (the
// desktop capture's), and recapture requests that pile up during one are
// served by one more.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bg/bg.h"
#include "fake_platform.h"
#include "game/game.h"
#include "global/global.h"
#include "windoze/windoze.h"

namespace murel {
namespace {

constexpr std::uint32_t KEY_D = 0x44;
constexpr std::uint32_t KEY_Q = 0x51;
constexpr std::uint32_t KEY_S = 0x53;

Message key_up(std::uint32_t vk) { return {WM_KEYUP, vk, KEY_UP_LPARAM}; }

// A backend whose queue is a plain queue (the quit, once taken, is gone),
// that can let keys arrive while the capture waits, and that keeps what
// every save left in the store.
class EndPlatform : public testing::FakePlatform {
 public:
  std::vector<Message> arriving;  // put in the queue during the next sleep
  std::vector<std::map<std::string, std::uint32_t>> saves;

  void sleep_ms(std::uint32_t ms) override {
    FakePlatform::sleep_ms(ms);
    queue.insert(queue.end(), arriving.begin(), arriving.end());
    arriving.clear();
  }
  bool store_close() override {
    saves.push_back(store);
    return FakePlatform::store_close();
  }
};

class WindowEndTest : public ::testing::Test {
 protected:
  WindowEndTest() : scoped_(&fake) {
    reset_program_state();
    reset_scores();
    fake.capture_ok = true;
    EXPECT_TRUE(create_window());
    fake.queue.clear();  // the activation and the like
    fake.posted.clear();
    GameState = INPUT_LOOP;
  }

  // The frame loop's turns over what waits, up to the quit; false when the
  // queue ran dry first.
  bool handle_until_quit() {
    Message m;
    while (fake.peek_message(m)) {
      if (m.id == WM_QUIT) return true;
      window_proc(m);
    }
    return false;
  }

  EndPlatform fake;

 private:
  testing::ScopedPlatform scoped_;
};

TEST_F(WindowEndTest, ACloseWaitingWhenARecaptureStartsEndsItAndTheQuitSurvives) {
  const int reads = fake.capture_reads;
  const std::uint32_t before = options;
  fake.queue = {{WM_CLOSE, 0, 0}, key_up(KEY_S), key_up(KEY_D)};
  window_proc({WM_COMMAND, CMD_RECAPTURE, 0});

  EXPECT_EQ(fake.window_destroys, 1);
  EXPECT_EQ(fake.capture_reads, reads) << "the capture went on over a window that is gone";
  EXPECT_EQ(desktop_image.pixels, nullptr);
  EXPECT_EQ(options, before) << "a key behind the close reached the game";
  // The quit is still there for the frame loop, and nothing else is.
  ASSERT_EQ(fake.queue.size(), 1u);
  EXPECT_EQ(fake.queue.front().id, WM_QUIT);
  EXPECT_TRUE(handle_until_quit());
}

TEST_F(WindowEndTest, KeysReleasedWithQLeaveBothSavesAlike) {
  // "qs" typed quickly: both releases wait when the loop comes to them.
  fake.queue = {key_up(KEY_Q), key_up(KEY_S), {WM_KEYDOWN, VK_LEFT, KEY_DOWN_LPARAM}};
  ASSERT_TRUE(handle_until_quit());
  shut_down();  // after the loop, as every run ends
  ASSERT_EQ(fake.saves.size(), 2u);
  EXPECT_EQ(fake.saves[0], fake.saves[1]);
  EXPECT_EQ(fake.saves[1].at("options"), OPT_DEFAULT);
}

TEST_F(WindowEndTest, DPressesQueuedDuringARecaptureLeadToOneMore) {
  struct Case {
    const char* what;
    int queued;    // D releases waiting when the recapture starts
    int arriving;  // D releases that come while it waits for the screen
    int captures;
  };
  const Case cases[] = {
      {"alone", 0, 0, 1},
      {"waiting at the start", 40, 0, 2},
      {"arriving during the wait", 0, 40, 2},
      {"both", 40, 40, 2},
  };
  for (const Case& c : cases) {
    const int reads = fake.capture_reads;
    fake.queue.assign(static_cast<std::size_t>(c.queued), key_up(KEY_D));
    fake.arriving.assign(static_cast<std::size_t>(c.arriving), key_up(KEY_D));
    window_proc({WM_COMMAND, CMD_RECAPTURE, 0});
    EXPECT_EQ(fake.capture_reads - reads, c.captures) << c.what;
    EXPECT_TRUE(fake.queue.empty()) << c.what;
    EXPECT_NE(desktop_image.pixels, nullptr) << c.what;
  }
}

}  // namespace
}  // namespace murel
