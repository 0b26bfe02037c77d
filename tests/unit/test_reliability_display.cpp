// What each failure of the display leaves held: the setup, lock, unlock and
// presentation failures release every platform object at once, before
// their boxes, except the two format refusals, which hold them until the
// shutdown's release. After a release nothing reaches the platform: a lock
// reports "DirectDraw not initialized." and a presentation does nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dd/dd.h"
#include "fake_platform.h"

namespace murel {
namespace {

// The boxes expected below print this result as 80004005.
constexpr std::uint32_t FAILED = RESULT_FAIL;
// A lost surface leads to a restore attempt before the failure is reported, so the rows using it
// also make the restore fail.
constexpr std::uint32_t LOST = RESULT_SURFACE_LOST;

// A display whose calls answer from a table and are logged in order with
// the releases and the boxes.
class RecordingDisplay : public testing::FakePlatform {
 public:
  // Releases and boxes go into the same log as the calls, so comparing it checks their order, not
  // just their presence.
  std::vector<std::string> calls;
  // These share one type so that a table row can pick the call to fail through a pointer to
  // member.
  std::uint32_t create = RESULT_OK, cooperative = RESULT_OK, primary = RESULT_OK,
                offscreen = RESULT_OK, desc_result = RESULT_OK, lock = RESULT_OK,
                unlock = RESULT_OK, restore = RESULT_OK, blit = RESULT_OK;
  // The setup refuses a display on these two values although the calls themselves succeed.
  bool rgb = true;
  std::uint32_t bit_count = 32;
  // 480 rows of 2800 bytes, the same pitch that get_surface_desc reports.
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(700 * 4 * 480);

  std::uint32_t display_create() override { return log("display_create", create); }
  std::uint32_t set_cooperative_level() override { return log("cooperative_level", cooperative); }
  std::uint32_t create_primary_surface() override { return log("primary_surface", primary); }
  std::uint32_t create_offscreen_surface(int, int) override {
    return log("offscreen_surface", offscreen);
  }
  // The description is filled in even when the result is set to a failure, so only the returned
  // code tells the two apart.
  std::uint32_t get_surface_desc(SurfaceDesc& d) override {
    d = {700 * 4, rgb, bit_count, 0xFF0000, 0x00FF00, 0x0000FF};
    return log("surface_desc", desc_result);
  }
  std::uint32_t lock_surface(std::uint8_t*& p) override {
    p = pixels.data();
    return log("lock", lock);
  }
  std::uint32_t unlock_surface() override { return log("unlock", unlock); }
  std::uint32_t restore_primary() override { return log("restore_primary", restore); }
  std::uint32_t restore_offscreen() override { return log("restore_offscreen", restore); }
  std::uint32_t blit_to_screen(int, int) override { return log("blit", blit); }
  void release_primary() override { calls.push_back("release_primary"); }
  void release_offscreen() override { calls.push_back("release_offscreen"); }
  void release_display() override { calls.push_back("release_display"); }
  // Only the text is kept, behind "box ", so the tests do not check the other two arguments.
  void message_box(const std::string&, const std::string& text, bool) override {
    calls.push_back("box " + text);
  }

 private:
  // The call is logged before its result is returned, so a failing call is in the log too and the
  // tests can search for it.
  std::uint32_t log(const char* call, std::uint32_t result) {
    calls.push_back(call);
    return result;
  }
};

// Puts a RecordingDisplay in place as the platform for each test. The display's state is global,
// so it is released on both sides of a test to keep held objects from reaching the next one.
class DisplayFailures : public testing::CoreTest {
 protected:
  DisplayFailures() : scoped_(&display) { release_display(); }
  // The body runs before the members are destroyed, so these releases still find the platform in
  // place.
  ~DisplayFailures() override { release_display(); }

  // The calls logged since `from`, and then the log emptied.
  std::vector<std::string> take(std::size_t from = 0) {
    // `from` must not exceed the log's size. Entries before it are not returned, but the clearing
    // drops them as well.
    std::vector<std::string> out(display.calls.begin() + static_cast<std::ptrdiff_t>(from),
                                 display.calls.end());
    display.calls.clear();
    return out;
  }

  RecordingDisplay display;

 private:
  // Declared after `display`, so it is built once the display exists and destroyed before it.
  testing::ScopedPlatform scoped_;
};

const std::vector<std::string> RELEASE_ALL = {"release_primary", "release_offscreen",
                                              "release_display"};

// `a` is taken by value, so RELEASE_ALL can be passed without being changed.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(DisplayFailures, EverySetupFailureReleasesWhatItMadeAndTheRefusalsHoldIt) {
  const std::string e = "box Error 80004005: ";
  const struct {
    const char* row;
    // The rows with null are the format refusals, brought about by `rgb` or `bit_count` instead.
    std::uint32_t RecordingDisplay::*call;  // the call made to fail, or null
    const char* last_call;                  // the setup's last call to the platform
    bool rgb;
    std::uint32_t bit_count;
    std::vector<std::string> tail;  // after the failing call, up to the return
    bool held;                      // objects still held after the return
  } rows[] = {
      {"display object",
       &RecordingDisplay::create,
       "display_create",
       true,
       32,
       {e + "Can not create DirectDraw object."},
       false},
      {"windowed mode",
       &RecordingDisplay::cooperative,
       "cooperative_level",
       true,
       32,
       {"release_display", e + "Can not set windowed mode."},
       false},
      {"primary surface",
       &RecordingDisplay::primary,
       "primary_surface",
       true,
       32,
       {"release_display", e + "Can not create primary surface."},
       false},
      {"off-screen surface",
       &RecordingDisplay::offscreen,
       "offscreen_surface",
       true,
       32,
       {"release_primary", "release_display", e + "Can not create surface."},
       false},
      {"description", &RecordingDisplay::desc_result, "surface_desc", true, 32,
       concat(RELEASE_ALL, {e + "DDScreen->GetSurfaceDesc()"}), false},
      {"color model", nullptr, "surface_desc", false, 32, {"box Unsupported color model."}, true},
      {"pixel format",
       nullptr,
       "surface_desc",
       true,
       15,
       {"box Unsupported pixel format, need 16, 24, or 32 bits per pixel."},
       true},
  };
  for (const auto& row : rows) {
    // Clears the failure the previous row set; `rgb` and `bit_count` need no reset because each
    // row assigns both.
    display.create = display.cooperative = display.primary = display.offscreen =
        display.desc_result = RESULT_OK;
    if (row.call != nullptr) display.*row.call = FAILED;
    display.rgb = row.rgb;
    display.bit_count = row.bit_count;
    display.calls.clear();
    EXPECT_FALSE(init_display()) << row.row;
    EXPECT_EQ(display_ready, 0) << row.row;
    const std::vector<std::string> calls = take();
    // What the failure did after the setup's last call, up to the return.
    const auto last = std::find(calls.begin(), calls.end(), row.last_call);
    // Stops here if the call is missing, since `last + 1` below would step past the end.
    ASSERT_NE(last, calls.end()) << row.row;
    // The failing call itself is skipped. For the off-screen surface the rest is release_primary,
    // release_display and the box: the surface that was never made is not released.
    EXPECT_EQ(std::vector<std::string>(last + 1, calls.end()), row.tail) << row.row;

    // Nothing reaches the platform until a new setup.
    FrameSurface s;
    EXPECT_EQ(lock_surface(s), 0) << row.row;
    EXPECT_EQ(present_frame(), 1) << row.row;
    // The one box comes from the lock; the presentation returned 1 and logged nothing.
    EXPECT_EQ(take(), std::vector<std::string>{"box DirectDraw not initialized."}) << row.row;

    // The shutdown's release gives back what the refusals held, once.
    release_display();
    release_display();
    // Both releases are in this log, so a refusal must show the three entries once and the other
    // rows none.
    EXPECT_EQ(take(), row.held ? RELEASE_ALL : std::vector<std::string>{}) << row.row;
  }
}

// Here the setup succeeds and the failure comes in use, so all three objects exist and must be
// released before the first box.
TEST_F(DisplayFailures, LockUnlockAndPresentFailuresReleaseEverythingBeforeTheirBoxes) {
  const std::string e = "box Error 80004005: ";
  const struct {
    const char* row;
    std::uint32_t RecordingDisplay::*call;
    std::uint32_t result;
    bool restore_fails;
    // Lambdas without captures convert to this pointer type; they supply the FrameSurface that
    // lock_surface needs, while the other two functions fit as they are.
    int (*act)();
    std::vector<std::string> calls;  // from the failing call on
  } rows[] = {
      {"lock fails", &RecordingDisplay::lock, FAILED, false,
       [] {
         FrameSurface s;
         return lock_surface(s);
       },
       concat({"lock"}, concat(RELEASE_ALL, {e + "Can not lock screen."}))},
      {"lock lost, restore fails", &RecordingDisplay::lock, LOST, true,
       [] {
         FrameSurface s;
         return lock_surface(s);
       },
       concat({"lock", "restore_primary"},
              concat(RELEASE_ALL,
                     {e + "Surfaces lost and can not be restored.", "box Can not lock screen"}))},
      {"unlock fails", &RecordingDisplay::unlock, FAILED, false, unlock_surface,
       concat({"unlock"}, concat(RELEASE_ALL, {e + "Can not unlock screen."}))},
      {"blit fails", &RecordingDisplay::blit, FAILED, false, present_frame,
       concat({"blit"}, concat(RELEASE_ALL, {e + "Can not blit."}))},
      {"blit lost, restore fails", &RecordingDisplay::blit, LOST, true, present_frame,
       concat({"blit", "restore_primary"},
              concat(RELEASE_ALL,
                     {e + "Surfaces lost and can not be restored.", "box Can not blit"}))},
  };
  for (const auto& row : rows) {
    display.lock = display.unlock = display.blit = display.restore = RESULT_OK;
    ASSERT_TRUE(init_display()) << row.row;
    // Set only after the setup has succeeded, so the failure falls on the call under test.
    display.*row.call = row.result;
    if (row.restore_fails) display.restore = FAILED;
    display.calls.clear();
    // A failed presentation returns 0, unlike one with no display, which returns 1 below.
    EXPECT_EQ(row.act(), 0) << row.row;
    EXPECT_EQ(display_ready, 0) << row.row;
    const std::vector<std::string> calls = take();
    const auto first = std::find(calls.begin(), calls.end(), row.calls.front());
    // If the failing call was never made, `first` is the end and the empty list differs from the
    // row's, which fails the check without reading past the log.
    EXPECT_EQ(std::vector<std::string>(first, calls.end()), row.calls) << row.row;

    FrameSurface s;
    EXPECT_EQ(lock_surface(s), 0) << row.row;
    EXPECT_EQ(present_frame(), 1) << row.row;
    release_display();
    // The release adds nothing, as the failure had already given everything back.
    EXPECT_EQ(take(), std::vector<std::string>{"box DirectDraw not initialized."}) << row.row;
  }
}

}  // namespace
}  // namespace murel
