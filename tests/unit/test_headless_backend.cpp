// The headless backend seen from the program: how its script meets the
// frame loop, its clock, its surface and capture layouts, its faults and
// its event log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/headless/script.h"
#include "platform/platform.h"
#include "platform/resources.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace murel {
namespace {

namespace fs = std::filesystem;

// Fixture for tests that build a headless platform. The options in cmd_ outlive a call to make(),
// so a test that builds several platforms carries its faults, joysticks and pixel format over
// until it resets them. The platform's hooks read state_ and frames_ through this object, so a
// platform must not outlive its fixture; the tests hold it in a local.
class Backend : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time in separate
    // directories. The removal below clears what an earlier run with the same id and name may have
    // left.
    dir_ = fs::temp_directory_path() /
           ("murel-headless-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The directory is named here but not created.
    cmd_.config_dir = (dir_ / "config").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path path(const std::string& name) const { return dir_ / name; }
  void put(const std::string& name, const std::string& bytes) const {
    // Binary mode keeps picture bytes and line ends as given. The temporary stream closes at the
    // end of the statement, so the file is complete before a platform opens it.
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  // A file that does not exist reads as an empty string, so a missing output shows up as a failed
  // comparison in the caller.
  std::string get(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Builds a platform from cmd_ and installs the hooks. The script goes through a real file, since
  // the backend takes a path; an empty script leaves the path empty. The hooks supply, in order,
  // the text a dump writes, the state a wait looks at and the frame number that starts a log line.
  std::unique_ptr<Platform> make(const std::string& script = "") {
    cmd_.script.clear();
    if (!script.empty()) {
      put("script.txt", script);
      cmd_.script = path("script.txt").string();
    }
    std::string error;
    auto p = make_headless_platform(cmd_, error);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns one.
    // After a failed start the hooks are skipped and the null pointer goes back to the caller.
    EXPECT_NE(p, nullptr) << error;
    if (p) {
      p->set_hooks({[] { return std::string("{\"x\":1}"); }, [this] { return state_; },
                    [this] { return frames_; }, [] {}, nullptr});
    }
    return p;
  }

  // The frame loop's view: each message taken, and each turn (id 0)
  // in which a frame would run, until the quit message.
  std::vector<Message> drain(Platform& p, int limit = 1000) {
    std::vector<Message> seen;
    Message m;
    // The limit counts messages and frame turns together, so a script that never reaches its quit
    // ends the loop after 1000 entries instead of hanging the test.
    while (limit-- > 0) {
      if (!p.peek_message(m)) {
        seen.push_back({});
        // Only a turn without a message counts as a frame. The count is not reset here, so it runs
        // on over several drains in one test.
        ++frames_;
        continue;
      }
      seen.push_back(m);
      if (m.id == WM_QUIT) break;
    }
    return seen;
  }

  fs::path dir_;
  BackendOptions cmd_;
  int state_ = 0;
  std::uint32_t frames_ = 0;
};

// Reduces a drained sequence to its message numbers, so that order, frame turns (0) and the end
// can be compared in one step.
std::vector<std::uint32_t> ids(const std::vector<Message>& ms) {
  std::vector<std::uint32_t> out;
  for (const Message& m : ms) out.push_back(m.id);
  return out;
}

TEST(Script, BadLinesAreReportedWithTheirNumber) {
  // Blank and comment lines count towards the line number, as the first two cases show. Several
  // numbers sit one past a limit: 0x100 for a one-byte key code, 4294967296 for 32 bits, 65536 for
  // an unsigned 16-bit word and 32768 for a signed one. "0x1g" checks that a number with trailing
  // characters is refused whole.
  const struct {
    std::string text, error;
  } cases[] = {
      {"frames 1\n\njump 3\n", "script line 3: unknown command 'jump'"},
      {"# comment\n  key LEFTISH\n", "script line 2: unknown key 'LEFTISH'"},
      {"key a\n", "script line 1: unknown key 'a'"},
      {"key 0x100\n", "script line 1: unknown key '0x100'"},
      {"frames\n", "script line 1: frames: missing argument"},
      {"frames 1 2\n", "script line 1: frames: too many arguments"},
      {"frames -1\n", "script line 1: bad frame count '-1'"},
      {"frames 0x1g\n", "script line 1: bad frame count '0x1g'"},
      {"frames 4294967296\n", "script line 1: bad frame count '4294967296'"},
      {"wait PLAYING\n", "script line 1: unknown state 'PLAYING'"},
      {"mouse 1\n", "script line 1: mouse: missing argument"},
      {"mouse 1 2 4\n", "script line 1: bad button state '4'"},
      {"press middle 1 2\n", "script line 1: press: left or right expected"},
      {"joy 65536 0\n", "script line 1: bad joystick position '65536'"},
      {"activate 2\n", "script line 1: bad activation (0 or 1) '2'"},
      {"fail everything\n", "script line 1: unknown fault name 'everything'"},
      {"move 10\n", "script line 1: move: missing argument"},
      {"move 0 32768\n", "script line 1: bad screen position '32768'"},
      {"type caf\xc3\xa9\n", "script line 1: type: no key types the character 0xC3"},
      {"type\n", "script line 1: type needs the text to type"},
      {"dump\n", "script line 1: dump needs a file name (- for standard output)"},
  };
  for (const auto& c : cases) {
    std::vector<headless::ScriptCommand> out;
    std::string error;
    EXPECT_FALSE(headless::parse_script(c.text, out, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  std::vector<headless::ScriptCommand> out;
  std::string error;
  // Accepted forms: CR LF line ends, an indented comment, hexadecimal and negative numbers, and
  // optional arguments present or left out. The empty line and the comment produce no command, so
  // eleven lines give nine.
  EXPECT_TRUE(headless::parse_script(
      "\r\n  # note\r\nkey F12\r\nkey NUM7\nkey 0x25\nwait CALIBRATION 5\nwait -3\n"
      "mouse 0x10 -1 3\npopup none\nfail lock_lost\nscreenshot a b.png\n",
      out, error))
      << error;
  // ASSERT, because the checks below index into the list.
  ASSERT_EQ(out.size(), 9u);
  EXPECT_EQ(out[0].keys[0].vk, VK_F12);
  EXPECT_EQ(out[1].keys[0].vk, VK_NUMPAD0 + 7);
  EXPECT_EQ(out[5].b, 0xFFFFu) << "a negative coordinate is its 16-bit word";
  // The file name is the rest of the line, blanks included.
  EXPECT_EQ(out[8].text, "a b.png");
}

// Start-up errors come back as a null platform and a text, before any message is taken. The three
// parts cover a bad script line, a script file that is absent and a bad fault name.
TEST_F(Backend, AScriptThatDoesNotParseStopsTheStart) {
  put("script.txt", "frames 2\nframes two\n");
  cmd_.script = path("script.txt").string();
  std::string error;
  EXPECT_EQ(make_headless_platform(cmd_, error), nullptr);
  EXPECT_EQ(error, "script line 2: bad frame count 'two'");

  cmd_.script = path("absent.txt").string();
  EXPECT_EQ(make_headless_platform(cmd_, error), nullptr);
  EXPECT_NE(error.find("absent.txt"), std::string::npos) << error;

  // The absent script would still stop the start, so it is cleared to let the fault list be the
  // cause. "lock" is a known name, and the error names the second entry.
  cmd_.script.clear();
  cmd_.faults = {"lock", "nonsense"};
  EXPECT_EQ(make_headless_platform(cmd_, error), nullptr);
  EXPECT_EQ(error, "unknown fault name 'nonsense'");
}

// Vblank n falls at n * 1000 / refresh, rounded down from the start of the clock and not from the
// previous vblank. At 60 Hz the sixth is at 600 / 6 = 100 ms; adding a rounded 16 six times would
// give 96.
TEST_F(Backend, ClockMovesOnlyWithVblanksAndSleeps) {
  const struct {
    int refresh;
    std::vector<std::uint32_t> vblanks;  // the clock after each wait from 0
    int in_first_second;
  } cases[] = {
      {60, {16, 33, 50, 66, 83, 100}, 60},
      {61, {16, 32, 49, 65, 81, 98}, 61},
      {30, {33, 66, 100, 133, 166, 200}, 30},
  };
  for (const auto& c : cases) {
    cmd_.refresh = c.refresh;
    auto p = make();
    EXPECT_EQ(p->clock_ms(), 0u);
    for (std::uint32_t expected : c.vblanks) {
      p->wait_vertical_blank();
      EXPECT_EQ(p->clock_ms(), expected) << c.refresh << " Hz";
    }
    int count = static_cast<int>(c.vblanks.size());
    // Goes on from the vblanks already counted. Because rounding errors do not add up, vblank
    // number refresh lands on exactly 1000 ms, so 60 Hz gives 60 in the first second and 61 Hz
    // gives 61.
    while (p->clock_ms() < 1000) {
      p->wait_vertical_blank();
      ++count;
    }
    EXPECT_EQ(p->clock_ms(), 1000u);
    EXPECT_EQ(count, c.in_first_second) << c.refresh << " Hz";
  }
  cmd_.refresh = 60;
  auto p = make();
  p->sleep_ms(16);  // exactly on vblank 1: the next one is strictly later
  p->wait_vertical_blank();
  EXPECT_EQ(p->clock_ms(), 33u);
  // A sleep adds its exact length, 33 + 1000, and is not rounded to a vblank.
  p->sleep_ms(1000);
  EXPECT_EQ(p->clock_ms(), 1033u);
  Message m;
  p->peek_message(m);
  p->idle();
  EXPECT_EQ(p->clock_ms(), 1033u) << "messages and idle turns do not move the clock";
}

// A letter is sent as its upper-case key code, and shift alone tells a from Z. Z and ! stand side
// by side, so the expected list also shows shift released and pressed again between two shifted
// characters.
TEST_F(Backend, TypePressesShiftAroundShiftedCharacters) {
  auto p = make("type aZ!-_ ;\"/~\n");
  std::vector<std::pair<std::uint32_t, std::uint32_t>> got;  // (message, key)
  for (const Message& m : drain(*p)) {
    // The drained sequence also holds the closing messages, so anything but key messages is left
    // out.
    if (m.id == WM_KEYDOWN || m.id == WM_KEYUP) got.emplace_back(m.id, m.wparam);
  }
  const std::uint32_t D = WM_KEYDOWN, U = WM_KEYUP, S = VK_SHIFT;
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
      {D, 'A'},      {U, 'A'},                          // a
      {D, S},        {D, 'Z'},      {U, 'Z'},  {U, S},  // Z
      {D, S},        {D, '1'},      {U, '1'},  {U, S},  // !
      {D, 0xBD},     {U, 0xBD},                         // -
      {D, S},        {D, 0xBD},     {U, 0xBD}, {U, S},  // _
      {D, VK_SPACE}, {U, VK_SPACE},                     // blank
      {D, 0xBA},     {U, 0xBA},                         // ;
      {D, S},        {D, 0xDE},     {U, 0xDE}, {U, S},  // "
      {D, 0xBF},     {U, 0xBF},                         // /
      {D, S},        {D, 0xC0},     {U, 0xC0}, {U, S},  // ~
  };
  EXPECT_EQ(got, expected);
}

// One script line of most kinds, checked as a single sequence. The joy line yields nothing because
// no joystick is captured, and the dump line writes its file without a message. When the script
// runs out the backend sends WM_CLOSE, and then WM_QUIT because this loop does not react to the
// close.
TEST_F(Backend, ScriptFeedsTheFrameLoopInOrder) {
  cmd_.joysticks = 2;
  auto p = make(
      "key A\nframes 2\nmenu 205\npress left 10 20\npress right 10 20\nrelease left 11 21\n"
      "mouse 5 6\njoy 100 200\nactivate 0\nframes 1\ndump " +
      path("d.json").string() + "\n");
  p->show_window(true);  // the window starts active
  p->show_window(false);
  p->show_window(true);  // shown again: no second activation
  const std::vector<Message> seen = drain(*p);
  const std::vector<std::uint32_t> expected = {
      WM_ACTIVATE,    WM_KEYDOWN,   WM_KEYUP,     0,           0, WM_COMMAND, WM_LBUTTONDOWN,
      WM_RBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEMOVE, WM_ACTIVATE, 0, WM_CLOSE,   WM_QUIT};
  ASSERT_EQ(ids(seen), expected);
  EXPECT_EQ(seen[0].wparam, 1u);
  EXPECT_EQ(seen[5].wparam, 205u);
  EXPECT_EQ(seen[6].wparam, MK_LBUTTON);
  // The word holds the buttons down after the event: left gives 1, left and right 3, and releasing
  // left leaves 2. The mouse line further on names no button state and so reports 0, although
  // right was not released.
  EXPECT_EQ(seen[7].wparam, MK_LBUTTON | MK_RBUTTON);
  EXPECT_EQ(seen[8].wparam, MK_RBUTTON) << "the button word after the change";
  // The x position is in the low 16 bits and y in the high 16.
  EXPECT_EQ(seen[8].lparam, 11u | 21u << 16);
  EXPECT_EQ(seen[9].wparam, 0u);
  EXPECT_EQ(seen[10].wparam, 0u);
  // The dump is the text of the first hook followed by a line end.
  EXPECT_EQ(get("d.json"), "{\"x\":1}\n");
  Message m;
  EXPECT_TRUE(p->peek_message(m));
  EXPECT_EQ(m.id, WM_QUIT) << "a program that ignores the close still ends";

  // Joystick messages come only while one is captured, as the id's.
  p = make("joy 1 2\njoybutton down\n");
  // Without a capture the joystick lines are dropped rather than kept for later.
  EXPECT_EQ(ids(drain(*p)), (std::vector<std::uint32_t>{WM_CLOSE, WM_QUIT}));
  p = make("joy 1 2\njoybutton down\njoybutton up\n");
  // Index 1 is the second joystick, so the messages are the MM_JOY2 ones. The capture has to come
  // before the drain, which is what runs the script.
  EXPECT_TRUE(p->joystick_capture(1));
  EXPECT_EQ(ids(drain(*p)), (std::vector<std::uint32_t>{MM_JOY2MOVE, MM_JOY2BUTTONDOWN,
                                                        MM_JOY2BUTTONUP, WM_CLOSE, WM_QUIT}));
}

// The loop is written out instead of using drain() because state_ has to change in the middle of
// the run.
TEST_F(Backend, WaitRunsFramesUntilTheStateOrGivesUp) {
  auto p = make("wait INPUT_LOOP 10\nmenu 1\nwait CALIBRATION 3\nmenu 2\n");
  Message m;
  int turns = 0;
  std::vector<std::uint32_t> commands;
  for (int guard = 0; guard < 100; ++guard) {
    if (!p->peek_message(m)) {
      // The fourth frame sets the state the first wait looks for, so that wait ends after 4 of its
      // 10 frames. The state then stays at 3, the second wait uses up its 3 frames, and the total
      // is 7.
      state_ = ++turns == 4 ? 3 : state_;  // INPUT_LOOP after the fourth frame
      continue;
    }
    if (m.id == WM_COMMAND) commands.push_back(m.wparam);
    if (m.id == WM_QUIT) break;
  }
  EXPECT_EQ(turns, 4 + 3) << "four frames to the state, three before giving up";
  EXPECT_EQ(commands, std::vector<std::uint32_t>{1}) << "the rest of the script is dropped";
  // A wait that gave up turns the program's own exit code 0 into 3. After a run whose waits
  // succeed, 0 comes back unchanged, as checked at the end of this test.
  EXPECT_EQ(p->exit_code(0), 3);

  // A state already reached ends the wait at once; CALIBRATION is a range.
  state_ = -97;
  p = make("wait CALIBRATION\nwait -97 0\n");
  EXPECT_EQ(ids(drain(*p)), (std::vector<std::uint32_t>{WM_CLOSE, WM_QUIT}));
  EXPECT_EQ(p->exit_code(0), 0);
}

// A quit posted by the program overtakes a key that was posted before it, and the key posted after
// it is dropped too. The five frames and menu 8 left in the script do not run.
TEST_F(Backend, TheProgramsQuitStopsTheScript) {
  auto p = make("frames 1\nmenu 7\nframes 5\nmenu 8\n");
  std::vector<std::uint32_t> seen;
  Message m;
  for (int guard = 0; guard < 100; ++guard) {
    if (!p->peek_message(m)) {
      seen.push_back(0);
      continue;
    }
    seen.push_back(m.id);
    if (m.id == WM_COMMAND) {
      // The program shuts down with a key still waiting, and posts more.
      p->post_message({WM_KEYUP, 0x53, KEY_UP_LPARAM});
      p->post_message({WM_QUIT, 0, 0});
      p->post_message({WM_KEYUP, 0x53, KEY_UP_LPARAM});
    }
    if (m.id == WM_QUIT) break;
  }
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{0, WM_COMMAND, WM_QUIT}));
  // An inner loop takes the quit ahead of a key and posts it again: the
  // frame loop still ends on it, and the key never comes.
  p->post_message({WM_KEYUP, 0x53, KEY_UP_LPARAM});
  p->post_message({WM_QUIT, 0, 0});
  ASSERT_TRUE(p->take_waiting_message(m));
  EXPECT_EQ(m.id, WM_QUIT);
  // False shows two things: the earlier key is gone, and taking the quit removed it from this
  // queue. That is why an inner loop posts it again for the frame loop.
  EXPECT_FALSE(p->take_waiting_message(m));
  p->post_message(m);
  ASSERT_TRUE(p->peek_message(m));
  EXPECT_EQ(m.id, WM_QUIT);
  EXPECT_FALSE(p->take_waiting_message(m));
}

// Rows are 24 pixels longer in memory than the picture is wide, so code that takes the pitch to be
// width times pixel size fails here. In format 0 a row has 640 * 2 = 1280 picture bytes and a
// pitch of 1328.
TEST_F(Backend, SurfaceHasAWidePitchAndTheFormatsMasks) {
  const struct {
    int format;
    SurfaceDesc desc;
  } cases[] = {
      {0, {(640 + 24) * 2, true, 16, 0x7C00, 0x03E0, 0x001F}},
      {1, {(640 + 24) * 2, true, 16, 0xF800, 0x07E0, 0x001F}},
      {2, {(640 + 24) * 3, true, 24, 0xFF0000, 0xFF00, 0xFF}},
      {3, {(640 + 24) * 4, true, 32, 0xFF0000, 0xFF00, 0xFF}},
  };
  for (const auto& c : cases) {
    cmd_.pixel_format = c.format;
    // The two shots run when the script is drained, which happens after the pixels have been
    // written and the surface unlocked.
    auto p = make("rawshot " + path("raw").string() + "\nscreenshot " + path("shot.png").string() +
                  "\n");
    ASSERT_EQ(p->display_create(), RESULT_OK);
    ASSERT_EQ(p->create_offscreen_surface(640, 480), RESULT_OK);
    SurfaceDesc d;
    ASSERT_EQ(p->get_surface_desc(d), RESULT_OK);
    EXPECT_EQ(d.pitch, c.desc.pitch) << c.format;
    EXPECT_EQ(d.rgb, true);
    EXPECT_EQ(d.bit_count, c.desc.bit_count) << c.format;
    EXPECT_EQ(d.red_mask, c.desc.red_mask) << c.format;
    EXPECT_EQ(d.green_mask, c.desc.green_mask) << c.format;
    EXPECT_EQ(d.blue_mask, c.desc.blue_mask) << c.format;

    // Every pixel's bytes from its position; the shots must follow the pitch.
    std::uint8_t* pixels = nullptr;
    ASSERT_EQ(p->lock_surface(pixels), RESULT_OK);
    // Bits rounded up to whole bytes: 16 gives 2, 24 gives 3 and 32 gives 4.
    const int bpp = static_cast<int>(c.desc.bit_count + 7) / 8;
    // x counts bytes, not pixels, and stops at the picture's edge, so the slack of each row is
    // left as it was. The value shifts by 3 from row to row, which makes a shot that steps by the
    // wrong row length show.
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640 * bpp; ++x)
        pixels[y * d.pitch + x] = static_cast<std::uint8_t>(x + 3 * y);
    }
    ASSERT_EQ(p->unlock_surface(), RESULT_OK);
    drain(*p);

    const std::string raw = get("raw");
    // The raw shot is packed: rows follow each other without the slack, 614400 bytes for a 16-bit
    // format.
    ASSERT_EQ(raw.size(), 640u * 480 * bpp) << c.format;
    for (int y : {0, 1, 479}) {
      for (int x : {0, 1, 640 * bpp - 1}) {
        EXPECT_EQ(static_cast<std::uint8_t>(raw[y * 640 * bpp + x]),
                  static_cast<std::uint8_t>(x + 3 * y))
            << "format " << c.format << " row " << y << " byte " << x;
      }
    }
    int w = 0, h = 0, n = 0;
    const std::string png = get("shot.png");
    // Three channels are asked for, while n receives the number stored in the file. Checking n for
    // 3 shows that the PNG has no alpha channel.
    stbi_uc* rgb = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()),
                                         static_cast<int>(png.size()), &w, &h, &n, 3);
    ASSERT_NE(rgb, nullptr) << c.format;
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(n, 3);
    // Pixel (1, 2): bytes 5,6(,7,8) of row 2 in the 16-bit formats, 3.. in the others.
    const std::uint8_t* px = rgb + (2 * 640 + 1) * 3;
    // The pixel starts at byte bpp of row 2, so its first value is bpp + 3 * 2. With 2 bytes a
    // pixel these are 8 and 9, and the word is 0x0908.
    const unsigned b0 = static_cast<std::uint8_t>(bpp + 6), b1 = static_cast<std::uint8_t>(bpp + 7);
    const unsigned word = b0 | b1 << 8;
    // Widens 5 bits to 8 by repeating the top bits below, so that 0 stays 0 and 31 becomes 248 + 7
    // = 255. The 6-bit version does the same with 63.
    auto five = [](unsigned v) { return (v << 3 | v >> 2) & 0xFF; };
    auto six = [](unsigned v) { return (v << 2 | v >> 4) & 0xFF; };
    // One row per format, as red, green, blue. The word 0x0908 splits into 2, 8, 8 in format 0 and
    // gives 16, 66, 66; in format 1 it splits into 1, 8, 8 and gives 8, 32, 66. The 24 and 32-bit
    // formats store blue first, so red is the third byte.
    const unsigned expected[4][3] = {
        {five(word >> 10 & 31), five(word >> 5 & 31), five(word & 31)},
        {five(word >> 11), six(word >> 5 & 63), five(word & 31)},
        {(bpp + 8u) & 0xFF, b1, b0},
        {(bpp + 8u) & 0xFF, b1, b0},
    };
    EXPECT_EQ(px[0], expected[c.format][0]) << c.format;
    EXPECT_EQ(px[1], expected[c.format][1]) << c.format;
    EXPECT_EQ(px[2], expected[c.format][2]) << c.format;
    stbi_image_free(rgb);
  }
}

// A new or restored surface holds squares of 8 pixels, magenta where
// x / 8 + y / 8 is even and dark green elsewhere, and a row's slack past
// the width holds 0xA5 bytes.
TEST_F(Backend, NewAndRestoredSurfacesHoldSquaresOfJunk) {
  // The bytes of one pixel in memory order, low byte first. Magenta in format 0 is the word
  // 0x7C1F, red and blue full. The vector's length also serves as the pixel size below.
  const struct {
    int format;
    std::vector<std::uint8_t> magenta, green;
  } cases[] = {
      {0, {0x1F, 0x7C}, {0x82, 0x09}},
      {1, {0x1F, 0xF8}, {0x02, 0x13}},
      {2, {0xF8, 0x00, 0xF8}, {0x10, 0x60, 0x10}},
      {3, {0xF8, 0x00, 0xF8, 0x00}, {0x10, 0x60, 0x10, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format);
    cmd_.pixel_format = c.format;
    auto p = make();
    ASSERT_EQ(p->display_create(), RESULT_OK);
    ASSERT_EQ(p->create_offscreen_surface(40, 20), RESULT_OK);
    SurfaceDesc d;
    ASSERT_EQ(p->get_surface_desc(d), RESULT_OK);
    const std::size_t bpp = c.magenta.size();
    // Round 0 looks at the new surface and round 1 at the restored one. The pixel pointer is
    // fetched again by each lock.
    for (int round = 0; round < 2; ++round) {
      std::uint8_t* pixels = nullptr;
      ASSERT_EQ(p->lock_surface(pixels), RESULT_OK);
      int wrong = 0;
      for (int y = 0; y < 20; ++y) {
        const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * d.pitch;
        for (int x = 0; x < 40; ++x) {
          const auto& want = ((x / 8 + y / 8) % 2 == 0) ? c.magenta : c.green;
          // Mismatches are counted and checked once, so a wrong pattern gives one failure and not
          // one for each of 800 pixels.
          wrong += !std::equal(want.begin(), want.end(), row + x * bpp);
        }
        for (std::size_t b = 40 * bpp; b < d.pitch; ++b) wrong += row[b] != 0xA5;
      }
      EXPECT_EQ(wrong, 0) << "round " << round;
      // Drawn over, then restored: the squares again.
      std::fill(pixels, pixels + static_cast<std::size_t>(d.pitch) * 20, std::uint8_t{0});
      ASSERT_EQ(p->unlock_surface(), RESULT_OK);
      ASSERT_EQ(p->restore_offscreen(), RESULT_OK);
    }
  }
}

TEST_F(Backend, CaptureHandsOutTheRawLayoutBottomUp) {
  // A 2 x 2 desktop: red, green / blue, white (top row first).
  put("desk.ppm", std::string("P6\n# desktop\n2 2\n255\n") +
                      std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12));
  cmd_.desktop_file = path("desk.ppm").string();
  // The expected bytes begin with the bottom row, blue and white, followed by red and green. In 24
  // and 32 bits a pixel is stored blue, green, red. The 24-bit rows take 6 bytes each and are not
  // padded to a multiple of 4.
  const struct {
    int format, bits;
    std::vector<std::uint8_t> raw;
  } cases[] = {
      {0, 16, {0x1F, 0x00, 0xFF, 0x7F, 0x00, 0x7C, 0xE0, 0x03}},
      {1, 16, {0x1F, 0x00, 0xFF, 0x7F, 0x00, 0x7C, 0xE0, 0x03}},  // 1:5:5:5 on 5:6:5 too
      {2, 24, {0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0xFF, 0, 0xFF, 0}},
      {3, 32, {0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0}},
  };
  for (const auto& c : cases) {
    cmd_.pixel_format = c.format;
    auto p = make();
    int w = 0, h = 0, bits = 0;
    ASSERT_TRUE(p->capture_open(w, h, bits));
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(bits, c.bits);
    // One byte more than the picture needs, with a marker value that shows a write past the end.
    // It is taken off again before the comparison.
    std::vector<std::uint8_t> raw(c.raw.size() + 1, 0xEE);
    p->capture_read(raw.data());
    EXPECT_EQ(raw.back(), 0xEE) << "no padding written past the rows";
    raw.pop_back();
    EXPECT_EQ(raw, c.raw) << c.format;
  }

  // With no desktop picture given, the backend supplies a desktop of its own at a fixed size.
  cmd_.desktop_file.clear();
  auto p = make();
  int w = 0, h = 0, bits = 0;
  ASSERT_TRUE(p->capture_open(w, h, bits));
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 1024);

  const struct {
    const char* what;
    std::string bytes;
  } bad[] = {
      {"maxval 65535", "P6 1 1 65535\n\0\0\0\0\0\0"},
      {"cut short", std::string("P6 2 2 255\n\0\0\0", 14)},
      {"ASCII PPM", "P3 1 1 255\n0 0 0\n"},
      {"zero size", "P6 0 1 255\n"},
  };
  for (const auto& b : bad) {
    put("bad.ppm", b.bytes);
    cmd_.desktop_file = path("bad.ppm").string();
    std::string error;
    EXPECT_EQ(make_headless_platform(cmd_, error), nullptr) << b.what;
    // rfind with position 0 tests for a prefix. The reason after the colon is left open and
    // printed on failure.
    EXPECT_EQ(error.rfind("cannot read desktop picture " + cmd_.desktop_file + ": ", 0), 0u)
        << error;
  }
}

// A fault named in the options holds for the whole run, while one armed by a script line is used
// up by the first call it hits.
TEST_F(Backend, ScriptedFaultsFailOnceAndOptionFaultsAlways) {
  cmd_.faults = {"blit"};
  auto p = make("fail lock\nfail lock_lost\nfail restore\nfail color_model\n");
  drain(*p);  // arms the faults
  ASSERT_EQ(p->display_create(), RESULT_OK);
  ASSERT_EQ(p->create_primary_surface(), RESULT_OK);
  ASSERT_EQ(p->create_offscreen_surface(640, 480), RESULT_OK);
  std::uint8_t* pixels = nullptr;
  // Both lock faults are waiting, and each spoils one call: a plain failure, then a lost surface.
  // The third lock, after the restores, works.
  EXPECT_EQ(p->lock_surface(pixels), RESULT_FAIL);
  EXPECT_EQ(p->lock_surface(pixels), RESULT_SURFACE_LOST);
  EXPECT_EQ(p->restore_primary(), RESULT_FAIL);
  EXPECT_EQ(p->restore_primary(), RESULT_OK);
  EXPECT_EQ(p->lock_surface(pixels), RESULT_OK);
  EXPECT_EQ(p->unlock_surface(), RESULT_OK);
  SurfaceDesc d;
  ASSERT_EQ(p->get_surface_desc(d), RESULT_OK);
  // This fault does not make the call fail. It returns RESULT_OK with the rgb flag off, once.
  EXPECT_FALSE(d.rgb);
  ASSERT_EQ(p->get_surface_desc(d), RESULT_OK);
  EXPECT_TRUE(d.rgb);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(p->blit_to_screen(0, 0), RESULT_FAIL);

  // The new list replaces the old one, so the blit fault is gone and the failing blit at the end
  // of this test has another cause.
  cmd_.faults = {"surface_format", "capture_memory", "find_resource"};
  p = make();
  ASSERT_EQ(p->display_create(), RESULT_OK);
  ASSERT_EQ(p->create_offscreen_surface(640, 480), RESULT_OK);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(p->get_surface_desc(d), RESULT_OK);
    // The surface fault changes the reported depth to 15 while the call still succeeds, and it
    // does so on both calls.
    EXPECT_EQ(d.bit_count, 15u);
    EXPECT_EQ(d.red_mask, 0x7C00u);
  }
  // The memory fault is tied to the purpose of the allocation: the desktop request fails and one
  // of the same size for art does not.
  EXPECT_EQ(p->allocate(16, Allocation::desktop), nullptr);
  EXPECT_NE(p->allocate(16, Allocation::art), nullptr);
  EXPECT_EQ(p->find_resource(RESOURCE_WAVE_BLIP), nullptr);
  EXPECT_EQ(p->blit_to_screen(0, 0), RESULT_FAIL) << "no primary surface yet";
}

// Drives the platform calls directly and compares the whole log at the end, so an extra line fails
// the test as much as a missing one.
TEST_F(Backend, EventLogLines) {
  cmd_.log_file = path("events.log").string();
  cmd_.joysticks = 1;
  auto p = make("popup 0x0d2\n");
  drain(*p);  // sets the popup answer
  // Set by hand after the drain, which has counted its own turns. The hook hands this number to
  // the log, where it starts the line.
  frames_ = 7;
  p->message_box("Error", "Line one\n\tsaid \"hi\" \\o/", true);
  const std::vector<MenuItem> menu = {{200, "&About", false, false},
                                      {0, "", false, false},
                                      {210, "Trans&lucency", false, true},
                                      {216, "&Joystick", true, false},
                                      {215, "x", true, true}};
  // 0x0d2 in the script is 210, the checked item. The log lists the item ids with their grey and
  // checked marks, and leaves out the labels and the separator with id 0.
  EXPECT_EQ(p->track_popup_menu(menu, {320, 240}), 210u);
  EXPECT_EQ(p->track_popup_menu(menu, {1, 2}), 0u) << "an answer is given once";
  frames_ = 8;
  // The log names the sound, so the backend must recognise the data both when it comes through the
  // platform's own lookup and when it comes straight from the embedded resource.
  p->play_sound(p->load_resource(p->find_resource(RESOURCE_WAVE_CLEAR)), 1);
  p->play_sound(find_embedded_resource(RESOURCE_WAVE_BLIP)->data, 1);
  p->play_sound(find_embedded_resource(RESOURCE_WAVE_SPECIAL)->data, 1);
  p->stop_sound();
  p->create_window(100, 50, 640, 480);
  // The window position is the corner of the client area, with no border added: 100 + 1. After the
  // move the y value is 40 + 2.
  EXPECT_EQ(p->client_to_screen({1, 2}).x, 101);
  p->move_window(-3, 40);
  EXPECT_EQ(p->client_to_screen({1, 2}).y, 42);
  p->set_cursor(Cursor::move);
  p->set_cursor(Cursor::arrow);
  p->show_cursor();
  EXPECT_TRUE(p->joystick_capture(0));
  // With one joystick configured, index 1 does not exist. The failed attempt is logged too.
  EXPECT_FALSE(p->joystick_capture(1));
  p->joystick_release(0);
  p->destroy_window();
  // The platform is still alive here, so its lines must have reached the file without waiting for
  // it to close. Quotes, backslashes, tabs and line ends are escaped, which keeps an event on one
  // line.
  EXPECT_EQ(get("events.log"),
            "7 box \"Error\" \"Line one\\n\\tsaid \\\"hi\\\" \\\\o/\"\n"
            "7 popup 320 240 200 210:checked 216:grey 215:grey:checked\n"
            "7 popup 1 2 200 210:checked 216:grey 215:grey:checked\n"
            "8 sound clear\n8 sound blip\n8 sound special\n8 sound stop\n"
            "8 move -3 40\n8 cursor move\n8 cursor arrow\n8 cursor show\n"
            "8 joystick capture 0 ok\n8 joystick capture 1 fail\n8 joystick release 0\n"
            "8 destroy\n");
}

}  // namespace
}  // namespace murel
