// The desktop picture: capture through the platform, the fade and flip per
// format, and the solid and desktop-copy background routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "../support/pixels.h"
#include "bg/bg.h"
#include "dd/dd.h"
#include "game/game.h"
#include "main/main.h"
#include "platform/platform.h"
#include "windoze/windoze.h"

namespace murel {
namespace {

// A platform that records what the capture asks of it and answers from
// the fields below. Everything the background does not use is inert.
class FakePlatform : public Platform {
 public:
  // One log shared by the recording overrides, so a test can compare the order of different kinds
  // of calls, such as a sleep between a take and an allocation, as a single vector.
  std::vector<std::string> calls;
  // Handed out front first by take_waiting_message; peek_message never looks here.
  std::deque<Message> waiting;
  bool capture_ok = true;
  bool memory_ok = true;
  // The defaults make a picture of 4 * 2 * 32 / 8 = 32 bytes, which is where "allocate 32 desktop"
  // in the expected logs comes from.
  int capture_width = 4, capture_height = 2, capture_bits = 32;
  Point window{0, 0};  // screen position of window pixel (0, 0)

  void set_hooks(ProgramHooks) override {}
  std::uint32_t clock_ms() override { return 0; }
  // Returns at once, so the one-second pause of a capture shows in the log but costs the test no
  // time.
  void sleep_ms(std::uint32_t ms) override { calls.push_back("sleep " + std::to_string(ms)); }
  std::uint32_t time_seconds() override { return 0; }
  bool register_class() override { return true; }
  bool create_window(int, int, int, int) override { return true; }
  void show_window(bool show) override { calls.push_back(show ? "show" : "hide"); }
  void destroy_window() override {}
  void move_window(int, int) override {}
  Point client_to_screen(Point p) override { return {p.x + window.x, p.y + window.y}; }
  void invalidate_desktop() override { calls.push_back("invalidate"); }
  void post_message(const Message&) override {}
  bool peek_message(Message&) override { return false; }
  // Logs successful takes only: two queued messages give two "take" entries, and the poll that
  // finds the queue empty leaves no trace.
  bool take_waiting_message(Message& m) override {
    if (waiting.empty()) return false;
    calls.push_back("take");
    m = waiting.front();
    waiting.pop_front();
    return true;
  }
  void idle() override {}
  void message_box(const std::string& title, const std::string& text, bool) override {
    calls.push_back("box " + title + ": " + text);
  }
  void show_cursor() override {}
  void set_cursor(Cursor) override {}
  std::uint32_t track_popup_menu(const std::vector<MenuItem>&, Point) override { return 0; }
  // The call is logged before the fault is applied, so a refused open still shows in the log; the
  // three outputs are then left unwritten.
  bool capture_open(int& width, int& height, int& bits) override {
    calls.push_back("open");
    if (!capture_ok) return false;
    width = capture_width;
    height = capture_height;
    bits = capture_bits;
    return true;
  }
  void capture_read(std::uint8_t* pixels) override {
    calls.push_back("read");
    // Rows are packed with no padding, so `pixels` must hold exactly this many bytes: 5 by 3 at 24
    // bits gives 45.
    const int size = capture_width * capture_height * capture_bits / 8;
    // The factor 7 is odd, so the pattern repeats only after 256 bytes and a shifted or partial
    // read shows up.
    for (int i = 0; i < size; ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + 1);
  }
  void capture_close() override { calls.push_back("close"); }
  // The request is logged with its size and purpose even when memory_ok makes it fail, so a test
  // can see what was asked for before the null came back.
  std::unique_ptr<std::uint8_t[]> allocate(std::size_t size, Allocation what) override {
    calls.push_back("allocate " + std::to_string(size) +
                    (what == Allocation::desktop ? " desktop" : " art"));
    if (!memory_ok) return nullptr;
    return std::make_unique<std::uint8_t[]>(size);
  }
  std::uint32_t display_create() override { return 0; }
  std::uint32_t set_cooperative_level() override { return 0; }
  std::uint32_t create_primary_surface() override { return 0; }
  std::uint32_t create_offscreen_surface(int, int) override { return 0; }
  std::uint32_t get_surface_desc(SurfaceDesc&) override { return 0; }
  std::uint32_t lock_surface(std::uint8_t*&) override { return 0; }
  std::uint32_t unlock_surface() override { return 0; }
  std::uint32_t restore_primary() override { return 0; }
  std::uint32_t restore_offscreen() override { return 0; }
  void release_primary() override {}
  void release_offscreen() override {}
  void release_display() override {}
  void wait_vertical_blank() override {}
  std::uint32_t blit_to_screen(int, int) override { return 0; }
  bool store_open_read() override { return false; }
  bool store_read(const std::string&, std::uint32_t&) override { return false; }
  bool store_create() override { return false; }
  bool store_write(const std::string&, std::uint32_t) override { return false; }
  void store_keep_aside() override {}
  bool store_close() override { return true; }
  void play_sound(const std::uint8_t*, std::size_t) override {}
  void stop_sound() override {}
  bool joystick_capture(int) override { return false; }
  void joystick_release(int) override {}
  bool joystick_attached() override { return false; }
  const Resource* find_resource(int) override { return nullptr; }
  const std::uint8_t* load_resource(const Resource*) override { return nullptr; }
};

// Bytes per pixel, indexed by pixel format; formats 0 and 1 share 16-bit pixels and differ in
// their fields.
constexpr int kBpp[4] = {2, 2, 3, 4};
// The solid colour of each format as load() returns it, low byte first: 0xE7E7FF lies in memory as
// FF E7 E7.
constexpr std::uint32_t kSolid[4] = {0x701F, 0xE73F, 0xE7E7FF, 0x00E7E7FF};
// Fill byte of a new surface. It occurs in none of the kSolid values, so a pixel filled with the
// solid colour cannot pass for an untouched one.
constexpr std::uint8_t kUntouched = 0xA5;

using murel_support::load;
using murel_support::store;

// Installs the fake, a surface whose rows are wider than the window, and
// clean globals; puts back what it changed.
class BgTest : public ::testing::Test {
 protected:
  // Makes the pitch differ from 640 * bpp, 1332 instead of 1280 bytes at 16 bits, so a routine
  // that steps rows by the window width drifts and is caught.
  static constexpr int kPad = 52;  // bytes past the 640 pixels of each row

  // The globals are saved before reset_program_state() so that TearDown gets the values from
  // before the test, not the reset ones. The fake and the empty slots go in after the reset, and
  // no picture is left from an earlier test.
  void SetUp() override {
    saved_platform_ = g_platform;
    saved_slots_ = render_slots;
    saved_options_ = options;
    saved_pitch_ = surface_pitch;
    reset_program_state();
    g_platform = &fake_;
    render_slots = RenderSlots{};
    options = 0;
    RedrawFlag = 0;
    free_desktop();
  }
  void TearDown() override {
    free_desktop();
    // fake_ dies with the fixture, so the global pointer must stop naming it here.
    g_platform = saved_platform_;
    render_slots = saved_slots_;
    options = saved_options_;
    surface_pitch = saved_pitch_;
  }

  // Sets the format that at(), pixel() and untouched() work in, and also wipes the surface: tests
  // call it again before each drawing so that marks of the last one cannot count. The buffer may
  // move, so surface_.data() has to be taken afresh afterwards.
  void make_surface(int format) {
    format_ = format;
    bpp_ = kBpp[format];
    surface_pitch = SCREEN_WIDTH * bpp_ + kPad;
    surface_.assign(static_cast<std::size_t>(surface_pitch) * SCREEN_HEIGHT, kUntouched);
  }
  std::uint8_t* at(int x, int y) { return surface_.data() + y * surface_pitch + x * bpp_; }
  std::uint32_t pixel(int x, int y) { return load(at(x, y), bpp_); }
  // True only while each byte of the pixel still holds the fill, so a store that spills over by a
  // single byte counts as touching it.
  bool untouched(int x, int y) {
    for (int i = 0; i < bpp_; ++i) {
      if (at(x, y)[i] != kUntouched) return false;
    }
    return true;
  }
  // Checks the bytes between the last pixel and the next row, where a write past the right edge
  // lands first.
  bool padding_untouched() {
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
      for (int i = SCREEN_WIDTH * bpp_; i < surface_pitch; ++i) {
        if (surface_[y * surface_pitch + i] != kUntouched) return false;
      }
    }
    return true;
  }

  // A picture already in the format, each pixel telling where it came from.
  static std::uint32_t tag(int x, int y, int bpp) {
    // Both factors are odd, so even cut to 16 bits no two pixels of one row, or of one column,
    // share a tag, and a copy shifted along either axis is noticed. The products wrap, which is
    // well defined for unsigned values.
    const std::uint32_t v =
        static_cast<std::uint32_t>(x) * 0x01000193u ^ static_cast<std::uint32_t>(y) * 0x9E3779B1u;
    // Four bytes need no mask, and building one would shift a 32-bit value by 32, which is
    // undefined.
    return bpp == 4 ? v : v & ((1u << (8 * bpp)) - 1);
  }
  // Puts a picture straight into the globals, past the capture and the converter, so it adds
  // nothing to the call log. Row 0 is the top row and rows are packed; `bits` must be a multiple
  // of 8. A picture held before is freed by the assignment.
  void make_picture(int width, int height, int bits) {
    const int bpp = bits / 8;
    desktop_width = width;
    desktop_height = height;
    desktop_image.bits_per_pixel = bits;
    desktop_image.pixels = std::make_unique<std::uint8_t[]>(width * height * bpp);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        store(desktop_image.pixels.get() + (y * width + x) * bpp, bpp, tag(x, y, bpp));
      }
    }
  }

  FakePlatform fake_;
  std::vector<std::uint8_t> surface_;
  int format_ = 0;
  int bpp_ = 2;

 private:
  Platform* saved_platform_ = nullptr;
  RenderSlots saved_slots_;
  std::uint32_t saved_options_ = 0;
  std::int32_t saved_pitch_ = 0;
};

// ---- Fade ---------------------------------------------------------------

TEST_F(BgTest, FadeGivesEachFormatsValues) {
  struct Case {
    int format;
    std::uint32_t raw, faded;
    const char* what;
  };
  // Each field is halved and a base added: at 32 bits blue 0x79 = 121 gives 60 + 128 = 188, or
  // 0xBC. Format 1 also changes layout: its raw pixels have five bits per field, with red in bits
  // 10 to 14, while its results have six bits of green. There green is not halved, so 31 becomes
  // 26 + 31 = 57.
  const Case cases[] = {
      {0, 0x7FFF, 0x739F, "white: red 28, green 28, blue 31"},
      {0, 0x0000, 0x35B0, "black: red 13, green 13, blue 16"},
      {0, 0x0443, 0x35D1, "red 1, green 2, blue 3: no field borrows"},
      {0, 0xFFFF, 0x739F, "a stray bit 15 stays out"},
      {1, 0x03E0, 0x6F30, "green 31 becomes 57"},
      {1, 0x0000, 0x6B50, "black: green 0 becomes 26"},
      {1, 0x7C1F, 0xE35F, "red and blue 31 become 28 and 31"},
      {2, 0x000000, 0x616180, "black: bytes 128, 97, 97"},
      {2, 0xFFFFFF, 0xE0E0FF, "white: bytes 255, 224, 224"},
      {2, 0x030201, 0x626280, "blue 1, green 2, red 3"},
      {3, 0xFF000000, 0x7F686880, "black: bytes 128, 104, 104, fourth byte halved"},
      {3, 0x00FFFFFF, 0x00E7E7FF, "white: bytes 255, 231, 231"},
      {3, 0x12345679, 0x098293BC, "each byte on its own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int bpp = kBpp[c.format];
    // With a single row the flip changes nothing, so the result shows the fade alone.
    desktop_width = 1;
    desktop_height = 1;
    desktop_image.bits_per_pixel = bpp == 2 ? 16 : bpp * 8;
    desktop_image.pixels = std::make_unique<std::uint8_t[]>(bpp);
    store(desktop_image.pixels.get(), bpp, c.raw);
    // The converter takes no arguments: it works in place on the picture held in the globals set
    // above.
    desktop_converter(c.format)();
    EXPECT_EQ(load(desktop_image.pixels.get(), bpp), c.faded) << "format " << c.format;
  }
}

// The flip swaps whole rows through a one-row buffer; odd heights keep
// the middle row, a single row stays put.
TEST_F(BgTest, ConversionTurnsThePictureTopDown) {
  for (int height : {1, 3, 4}) {
    SCOPED_TRACE(height);
    const int width = 3;
    desktop_width = width;
    desktop_height = height;
    desktop_image.bits_per_pixel = 32;
    desktop_image.pixels = std::make_unique<std::uint8_t[]>(width * height * 4);
    // Blue 2v fades to 128 + v, so the faded blue names the raw position.
    for (int r = 0; r < height; ++r) {
      for (int c = 0; c < width; ++c) {
        // v is at most 3 * 16 + 2 = 50, so 2v stays within the blue byte and halves without loss.
        // Columns stay below 16, so v tells row and column apart.
        store(desktop_image.pixels.get() + (r * width + c) * 4, 4, 2 * (r * 16 + c));
      }
    }
    desktop_converter(PF_8888)();
    for (int r = 0; r < height; ++r) {
      for (int c = 0; c < width; ++c) {
        // The raw row that should end up at r. With height 3, row 0 column 1 comes from row 2: v =
        // 33, stored as 66, faded to 128 + 33 = 161, so the pixel reads 0x006868A1.
        const std::uint32_t from = (height - 1 - r) * 16 + c;
        EXPECT_EQ(load(desktop_image.pixels.get() + (r * width + c) * 4, 4), 0x00686880u + from)
            << "row " << r << " column " << c;
      }
    }
  }
}

// A picture taken at another depth than the format's (the display format
// changed, or a platform answered oddly) must not be walked with the wrong
// pixel size; it is left as it is.
TEST_F(BgTest, ConversionLeavesAPictureOfAnotherDepthAlone) {
  // The buffer is 30 bytes; walked as 3-byte or 4-byte pixels the same picture would take 45 or
  // 60, past its end.
  make_picture(5, 3, 16);
  const std::vector<std::uint8_t> before(desktop_image.pixels.get(),
                                         desktop_image.pixels.get() + 5 * 3 * 2);
  for (int format : {PF_888, PF_8888}) {
    desktop_converter(format)();
    EXPECT_EQ(0, std::memcmp(before.data(), desktop_image.pixels.get(), before.size()));
  }
  free_desktop();
  for (int format = 0; format < 4; ++format) desktop_converter(format)();  // no picture: nothing
  EXPECT_EQ(desktop_image.pixels, nullptr);
}

// ---- Solid colour -------------------------------------------------------

TEST_F(BgTest, SolidBackgroundFillsExactlyItsAreaInTheFormatsColour) {
  for (int format = 0; format < 4; ++format) {
    SCOPED_TRACE(format);
    make_surface(format);
    const BackgroundRoutines bg = solid_background(format);
    bg.whole(surface_.data());
    // Gathered into one flag so that a wrong fill reports one failure instead of one for each of
    // 307200 pixels.
    bool all = true;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
      for (int x = 0; x < SCREEN_WIDTH; ++x) all = all && pixel(x, y) == kSolid[format];
    }
    EXPECT_TRUE(all);
    EXPECT_TRUE(padding_untouched());

    // Cell (2, 3) covers x 80..111, y 336..367.
    make_surface(format);
    bg.cell(surface_.data(), 2, 3);
    // Two opposite corners must be filled, and the pixel just past each of the four sides must not
    // be.
    EXPECT_EQ(pixel(80, 336), kSolid[format]);
    EXPECT_EQ(pixel(111, 367), kSolid[format]);
    EXPECT_TRUE(untouched(79, 336) && untouched(112, 336));
    EXPECT_TRUE(untouched(80, 335) && untouched(80, 368));

    // An odd corner and an odd width: the last of the paired 16-bit
    // stores must not spill over.
    make_surface(format);
    bg.rect(surface_.data(), 91, 16, 99, 3);
    // The area is x 91 to 189 and y 16 to 18; 99 pixels make 49 pairs and one left over.
    EXPECT_EQ(pixel(91, 16), kSolid[format]);
    EXPECT_EQ(pixel(189, 18), kSolid[format]);
    EXPECT_TRUE(untouched(90, 16) && untouched(190, 16) && untouched(91, 19));

    // A rectangle reaching past the window's corner stops at its edges.
    make_surface(format);
    bg.rect(surface_.data(), 600, 470, 100, 20);
    // Unclipped, the rectangle would run to x 699 and y 489: through the padding into the
    // following rows, and past the end of the buffer.
    EXPECT_EQ(pixel(639, 479), kSolid[format]);
    EXPECT_TRUE(untouched(599, 479) && untouched(639, 469));
    EXPECT_TRUE(padding_untouched());
  }
}

// ---- Desktop copy -------------------------------------------------------

TEST_F(BgTest, DesktopCopyTakesTheBlockUnderTheWindow) {
  for (int format = 0; format < 4; ++format) {
    SCOPED_TRACE(format);
    make_surface(format);
    // The picture is 60 pixels wider and 20 taller than the window, so the window at (30, 20) used
    // below still lies wholly inside it. make_surface() has to come first, since it sets bpp_.
    make_picture(700, 500, 8 * bpp_);
    const BackgroundRoutines bg = desktop_background(format);

    fake_.window = {0, 0};
    bg.whole(surface_.data());
    bool same = true;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
      for (int x = 0; x < SCREEN_WIDTH; ++x) same = same && pixel(x, y) == tag(x, y, bpp_);
    }
    EXPECT_TRUE(same) << "top-left window: the first 480 rows, 640 pixels of each";
    EXPECT_TRUE(padding_untouched());

    // The same routines are used after the move, so they must ask for the window's position when
    // they draw, not when they are chosen.
    fake_.window = {30, 20};
    make_surface(format);
    bg.cell(surface_.data(), 2, 3);  // window (80, 336), screen (110, 356)
    EXPECT_EQ(pixel(80, 336), tag(110, 356, bpp_));
    EXPECT_EQ(pixel(111, 367), tag(141, 387, bpp_));
    EXPECT_TRUE(untouched(112, 336) && untouched(80, 368));

    make_surface(format);
    bg.rect(surface_.data(), 200, 210, 240, 90);
    // Window (200, 210) lies at screen (230, 230), and the last pixel (439, 299) at (469, 319).
    EXPECT_EQ(pixel(200, 210), tag(230, 230, bpp_));
    EXPECT_EQ(pixel(439, 299), tag(469, 319, bpp_));
    EXPECT_TRUE(untouched(440, 210) && untouched(200, 300));
  }
}

// The copy never reads outside the picture: what the window shows beyond
// its edges, or all of it when the picture is missing or of another pixel
// size, gets the solid colour.
TEST_F(BgTest, DesktopCopyFillsWhatLiesOutsideThePicture) {
  struct Case {
    int width, height, bits;  // bits 0: no picture
    Point window;
    const char* what;
  };
  // With the window at (100, 50) the picture ends at window column 600 and row 450, so the last 40
  // columns and 30 rows are solid. At (-10, -5) the first 10 columns and 5 rows are.
  const Case cases[] = {
      {320, 200, 32, {0, 0}, "a desktop smaller than the window"},
      {700, 500, 32, {100, 50}, "window past the right and bottom edges"},
      {700, 500, 32, {-10, -5}, "window past the left and top edges"},
      {700, 500, 32, {800, 0}, "window wholly off the picture"},
      {700, 500, 0, {0, 0}, "no picture"},
      {700, 500, 16, {0, 0}, "a picture of another depth"},
  };
  make_surface(PF_8888);
  // Chosen once, before there is a picture, and used for each case, so size and depth must be
  // checked at drawing time.
  const BackgroundRoutines bg = desktop_background(PF_8888);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the picture of the case before, or "no picture" would still find one.
    free_desktop();
    if (c.bits != 0) make_picture(c.width, c.height, c.bits);
    const bool usable = c.bits == 32;
    fake_.window = c.window;
    make_surface(PF_8888);
    bg.whole(surface_.data());
    int wrong = 0;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
      for (int x = 0; x < SCREEN_WIDTH; ++x) {
        const int sx = x + c.window.x, sy = y + c.window.y;
        // The model the copy is held to: a picture of another depth counts as having no inside at
        // all.
        const bool inside = usable && sx >= 0 && sx < c.width && sy >= 0 && sy < c.height;
        wrong += pixel(x, y) != (inside ? tag(sx, sy, 4) : kSolid[PF_8888]);
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(padding_untouched());
  }
}

// ---- Particles on top ---------------------------------------------------

std::vector<std::string> particle_calls;
// The recorders stand in for the three particle routines and write to the list above, arguments
// included, so a changed coordinate is seen as well as a missing call.
void record_whole(std::uint8_t*) { particle_calls.push_back("whole"); }
void record_cell(std::uint8_t*, int column, int row) {
  particle_calls.push_back("cell " + std::to_string(column) + " " + std::to_string(row));
}
void record_rect(std::uint8_t*, int x, int y, int width, int height) {
  particle_calls.push_back("rect " + std::to_string(x) + " " + std::to_string(y) + " " +
                           std::to_string(width) + " " + std::to_string(height));
}

TEST_F(BgTest, BackgroundEndsWithTheParticlesOnlyWhileAnAnimationRuns) {
  make_surface(PF_565);
  make_picture(700, 500, 16);
  render_slots.draw_particles = record_whole;
  render_slots.draw_particles_cell = record_cell;
  render_slots.draw_particles_rect = record_rect;
  const std::vector<std::string> all = {"whole", "cell 18 12", "rect 16 444 608 20"};
  // With 0 the white-particles option stays set but no animation runs, which shows that this
  // option alone must not draw particles.
  for (std::uint32_t anim : {0u, OPT_ANIM_FRACTAL, OPT_ANIM_DUST, OPT_ANIM_SWARM}) {
    for (bool copy : {false, true}) {
      SCOPED_TRACE(testing::Message() << "animation " << anim << " copy " << copy);
      options = OPT_BACKGROUND | OPT_WHITE_PARTICLES | anim;
      particle_calls.clear();
      const BackgroundRoutines bg = copy ? desktop_background(PF_565) : solid_background(PF_565);
      bg.whole(surface_.data());
      bg.cell(surface_.data(), 18, 12);
      bg.rect(surface_.data(), 16, 444, 608, 20);
      EXPECT_EQ(particle_calls, anim ? all : std::vector<std::string>{});
    }
  }
}

// ---- Capture ------------------------------------------------------------

TEST_F(BgTest, CaptureEmptiesTheQueueWaitsThenReadsThePicture) {
  fake_.capture_width = 5;
  fake_.capture_height = 3;
  // Three bytes a pixel makes rows of 15 bytes, not a multiple of 4; the expected 45 bytes show
  // that rows are not padded.
  fake_.capture_bits = 24;
  // Starts at 0 so that the 1 found later can only come from the queued WM_ACTIVATE being
  // dispatched.
  window_active = 0;
  fake_.waiting = {{WM_ACTIVATE, 1, 0}, {WM_ERASEBKGND, 0, 0}};

  ASSERT_EQ(capture_desktop(), 1);
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"open", "take", "take", "sleep 1000",
                                                   "allocate 45 desktop", "read", "close"}));
  EXPECT_EQ(window_active, 1) << "waiting messages go through the window procedure";
  EXPECT_EQ(desktop_width, 5);
  EXPECT_EQ(desktop_height, 3);
  EXPECT_EQ(desktop_image.bits_per_pixel, 24);
  ASSERT_NE(desktop_image.pixels, nullptr);
  EXPECT_EQ(desktop_image.pixels[0], 1);
  // The last byte: 44 * 7 + 1 = 309, which wraps to 53. The bytes are as the platform gave them,
  // since fading and flipping are left to the converter.
  EXPECT_EQ(desktop_image.pixels[44], static_cast<std::uint8_t>(44 * 7 + 1));
  EXPECT_EQ(RedrawFlag, 1);
}

// A failed capture leaves no picture, not even the one held before.
TEST_F(BgTest, FailedCaptureLeavesNoPicture) {
  struct Case {
    bool capture_ok, memory_ok;
    std::vector<std::string> tail;  // the calls after the queue and the wait
  };
  // When memory runs out the capture must be closed before the message box appears; when the open
  // fails the message is the last call.
  const Case cases[] = {
      {false, true, {"box Error: Can not capture the desktop."}},
      {true, false, {"allocate 32 desktop", "close", "box Error: Not enough memory."}},
  };
  for (const Case& c : cases) {
    // A picture from before, so that the null check below proves it was dropped.
    make_picture(10, 10, 32);
    fake_.calls.clear();
    fake_.capture_ok = c.capture_ok;
    fake_.memory_ok = c.memory_ok;
    RedrawFlag = 0;
    EXPECT_EQ(capture_desktop(), 0);
    EXPECT_EQ(desktop_image.pixels, nullptr);
    EXPECT_EQ(RedrawFlag, 0);
    // Stops the test if the log is too short, since end() minus the tail would otherwise point
    // before its start.
    ASSERT_GE(fake_.calls.size(), c.tail.size());
    EXPECT_EQ(std::vector<std::string>(fake_.calls.end() - c.tail.size(), fake_.calls.end()),
              c.tail);
    // Neither failure may reach the read, as there is no buffer to read into.
    EXPECT_EQ(std::count(fake_.calls.begin(), fake_.calls.end(), "read"), 0);
  }
}

// Lets the plain function below write into the fake platform's own log, so that the conversion
// takes its place among the platform calls. It must be set before the slot is used.
std::vector<std::string>* recapture_log = nullptr;
void record_convert() { recapture_log->push_back("convert"); }

TEST_F(BgTest, RecaptureHidesCapturesConvertsAndShows) {
  recapture_log = &fake_.calls;
  render_slots.convert_desktop = record_convert;
  recapture_desktop();
  // Hiding has to precede the read or the window would be in its own picture, and converting
  // precedes showing so that the raw picture is never drawn. The queue is empty here, hence no
  // "take".
  EXPECT_EQ(fake_.calls,
            (std::vector<std::string>{"hide", "invalidate", "open", "sleep 1000",
                                      "allocate 32 desktop", "read", "close", "convert", "show"}));

  // Nothing to convert after a failure; the window comes back all the same.
  fake_.calls.clear();
  fake_.memory_ok = false;
  // A failed capture_desktop() leaves this flag alone, so the 1 expected below must be set by
  // recapture_desktop() itself.
  RedrawFlag = 0;
  recapture_desktop();
  EXPECT_EQ(RedrawFlag, 1) << "the solid colour replaces the lost picture at once";
  EXPECT_EQ(std::count(fake_.calls.begin(), fake_.calls.end(), "convert"), 0);
  EXPECT_EQ(fake_.calls.back(), "show");
  // The first recapture left a picture; the failed second one must not keep it.
  EXPECT_EQ(desktop_image.pixels, nullptr);
}

}  // namespace
}  // namespace murel
