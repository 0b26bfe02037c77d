// The mouse handlers and the popup menu.

#include <gtest/gtest.h>

#include <string>

#include "bg/bg.h"
#include "fake_platform.h"
#include "game/game.h"
#include "input/input.h"
#include "windoze/windoze.h"

namespace murel {
namespace {

// Calls the mouse handlers with client coordinates and checks the screen position, cursor, menu
// and window moves that result, then inspects the popup menu's items for different states and
// options. The fake client origin stands for the place of the client area on the screen and is
// added to each position, so client (10, 20) with origin (200, 100) is screen (210, 120). The
// origin and window_pos are separate values, so a test that places the window elsewhere has to set
// both.
class MouseTest : public testing::CoreTest {
 protected:
  // The window and desktop belong to other modules: put them back.
  MouseTest()
      : saved_window_pos_(window_pos), saved_width_(desktop_width), saved_height_(desktop_height) {
    GameState = WAIT_START;
    fake.client_origin = {200, 100};
    window_pos = {200, 100};
    desktop_width = 1024;
    desktop_height = 768;
  }
  ~MouseTest() override {
    window_pos = saved_window_pos_;
    desktop_width = saved_width_;
    desktop_height = saved_height_;
  }

  // Returns a reference into the caller's list, so the list must outlive its use; the tests keep
  // it in a local variable. An unknown id records a failure and yields a default item, which lets
  // the caller's remaining checks run.
  static const MenuItem& item(const std::vector<MenuItem>& items, std::uint32_t id) {
    for (const MenuItem& m : items) {
      if (m.id == id) return m;
    }
    // Static, so that the returned reference stays valid after the function ends.
    static const MenuItem missing{};
    ADD_FAILURE() << "no menu item " << id;
    return missing;
  }

 private:
  Point saved_window_pos_;
  std::int32_t saved_width_, saved_height_;
};

TEST_F(MouseTest, RightButtonOpensTheMenuAtThePointer) {
  // The fake menu answers with this choice, and the handler must pass it on as a posted command.
  fake.menu_choice = CMD_SOUND;
  handle_mouse_button(10, 20, MK_RBUTTON);
  ASSERT_EQ(fake.menus.size(), 1u);
  EXPECT_EQ(fake.menu_positions[0].x, 210);
  EXPECT_EQ(fake.menu_positions[0].y, 120);
  EXPECT_EQ(mouse_buttons, MK_RBUTTON);
  EXPECT_EQ(fake.posted_commands(), std::vector<std::uint32_t>{CMD_SOUND});
  EXPECT_EQ(fake.cursors, std::vector<Cursor>{Cursor::arrow});
}

TEST_F(MouseTest, DismissedMenuPostsNothing) {
  GameState = INPUT_LOOP;
  // No choice was set, which plays the part of a menu closed without picking an item.
  show_popup_menu();
  EXPECT_EQ(fake.menus.size(), 1u);
  EXPECT_TRUE(fake.posted.empty());
}

TEST_F(MouseTest, LeftButtonShowsTheMoveCursorAndReleaseTheArrow) {
  handle_mouse_button(5, 5, MK_LBUTTON);
  // The press sets the arrow first and then the move cursor, so both are in the list in that
  // order.
  EXPECT_EQ(fake.cursors, (std::vector<Cursor>{Cursor::arrow, Cursor::move}));
  handle_mouse_button(5, 5, 0);
  EXPECT_EQ(fake.cursors.back(), Cursor::arrow);
  EXPECT_TRUE(fake.menus.empty());
}

TEST_F(MouseTest, CalibrationIgnoresButtonsAndDragsButNotEscape) {
  GameState = -98;
  handle_mouse_button(10, 10, MK_RBUTTON);
  EXPECT_TRUE(fake.menus.empty());
  // The button has no effect during calibration, but the pointer position is still stored. That is
  // what lets the menu opened by Escape appear at the place of the last move.
  EXPECT_EQ(cursor_pos.x, 210);
  handle_mouse_move(50, 10, MK_LBUTTON);
  EXPECT_TRUE(fake.window_moves.empty());
  EXPECT_EQ(cursor_pos.x, 250);
  handle_key_down(VK_ESCAPE);
  ASSERT_EQ(fake.menus.size(), 1u);
  EXPECT_EQ(fake.menu_positions[0].x, 250) << "opens at the last pointer position";
}

// The window is 640 by 480, so on a 1024 by 768 desktop its position is held between (0, 0) and
// (384, 288). The right and bottom limits win over the left and top ones: on a 600 by 400 desktop
// they are -40 and -80, and the window goes there instead of stopping at 0.
TEST_F(MouseTest, DraggingMovesTheWindowAndStopsAtTheDesktopEdges) {
  struct Case {
    const char* what;
    Point start;  // window position
    int dx, dy;
    Point end;
    int desktop_w = 1024, desktop_h = 768;
  };
  const Case cases[] = {
      {"inside", {200, 100}, 30, -20, {230, 80}},
      {"past the left and top", {10, 10}, -50, -50, {0, 0}},
      {"past the right and bottom", {300, 200}, 200, 200, {384, 288}},
      {"desktop smaller than the window", {0, 0}, 5, 5, {-40, -80}, 600, 400},
  };
  for (const Case& c : cases) {
    desktop_width = c.desktop_w;
    desktop_height = c.desktop_h;
    window_pos = c.start;
    // The origin has to follow the window position, because the handlers turn client positions
    // into screen points with it.
    fake.client_origin = c.start;
    fake.window_moves.clear();
    // The press stores the point from which the following move is measured.
    handle_mouse_button(100, 100, MK_LBUTTON);
    // Cleared after the press, so that only the move can account for the redraw.
    RedrawFlag = 0;
    handle_mouse_move(100 + c.dx, 100 + c.dy, MK_LBUTTON);
    EXPECT_EQ(window_pos.x, c.end.x) << c.what;
    EXPECT_EQ(window_pos.y, c.end.y) << c.what;
    ASSERT_EQ(fake.window_moves.size(), 1u) << c.what;
    EXPECT_EQ(fake.window_moves[0].x, c.end.x) << c.what;
    EXPECT_EQ(fake.window_moves[0].y, c.end.y) << c.what;
    EXPECT_EQ(RedrawFlag, 1) << c.what;
  }
}

TEST_F(MouseTest, MotionIsMeasuredOnTheScreen) {
  handle_mouse_button(100, 100, MK_LBUTTON);  // screen (300, 200)
  // The window moved under the pointer: the same screen point, a new
  // client position, no motion.
  fake.client_origin = {210, 100};
  handle_mouse_move(90, 100, MK_LBUTTON);
  EXPECT_TRUE(fake.window_moves.empty());

  handle_mouse_move(95, 100, 0);  // no button: the pointer only moves
  EXPECT_TRUE(fake.window_moves.empty());
  // 95 plus the new origin of 210. A move without a button still updates both the position and the
  // stored buttons.
  EXPECT_EQ(cursor_pos.x, 305);
  EXPECT_EQ(mouse_buttons, 0u);
}

TEST_F(MouseTest, MenuItemsInOrder) {
  const std::vector<MenuItem> items = build_popup_menu();
  // The ids are written as numbers, not as CMD_ names, so a renumbered command shows here. Id 0
  // with an empty text is a separator, and & marks the letter that picks the item.
  const std::vector<std::pair<std::uint32_t, std::string>> expected = {
      {200, "Murel"},
      {0, ""},
      {204, "&Pause"},
      {208, "&Sound"},
      {209, "Tr&ansparency"},
      {210, "&Translucency"},
      {211, "&Background"},
      {216, "&Joystick"},
      {0, ""},
      {212, "&Fractal"},
      {213, "&Dust"},
      {214, "Swar&m"},
      {215, "&White particles"},
      {0, ""},
      {207, "Help"},
      {205, "Reset game"},
      {206, "Reset scores"},
      {202, "Recapture desktop"},
      {203, "Recalibrate frame rate"},
      {201, "E&xit"},
  };
  // The loop below indexes both lists, so a difference in length has to end the test here.
  ASSERT_EQ(items.size(), expected.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].id, expected[i].first) << i;
    EXPECT_EQ(items[i].text, expected[i].second) << i;
  }
}

// Pause can be chosen only during play, and its check mark needs both play and a pause:
// SHOW_HISTORY with paused set shows it grey and unchecked. The terminal greys Help and the
// recalibration as well.
TEST_F(MouseTest, MenuGreysByState) {
  struct Case {
    std::int32_t state;
    bool paused;
    bool pause_grey, pause_checked, help_grey, recalibrate_grey;
  };
  const Case cases[] = {
      {WAIT_START, false, true, false, false, false},
      {SHOW_HISTORY, true, true, false, false, false},
      {GENERATE_BLOCK, true, false, true, false, false},
      {INPUT_LOOP, false, false, false, false, false},
      {MARK_CLUSTER, true, false, true, false, false},
      {GAME_OVER0, false, true, false, false, false},
      {ENTER_NAME, false, true, false, false, false},
      {SYS_STATE, true, true, false, true, true},
      {-100, false, true, false, false, false},
  };
  for (const Case& c : cases) {
    GameState = c.state;
    paused = c.paused;
    const std::vector<MenuItem> items = build_popup_menu();
    EXPECT_EQ(item(items, CMD_PAUSE).grey, c.pause_grey) << state_name(c.state);
    EXPECT_EQ(item(items, CMD_PAUSE).checked, c.pause_checked) << state_name(c.state);
    EXPECT_EQ(item(items, CMD_HELP).grey, c.help_grey) << state_name(c.state);
    EXPECT_EQ(item(items, CMD_RECALIBRATE).grey, c.recalibrate_grey) << state_name(c.state);
    int greyed = 0;
    for (const MenuItem& m : items) greyed += m.grey;
    // The sum of the three expected flags must be the whole count, so no other item may be grey.
    // This includes the joystick item, which is grey when joystick_available is 0.
    EXPECT_EQ(greyed, c.pause_grey + c.help_grey + c.recalibrate_grey) << state_name(c.state);
  }
}

TEST_F(MouseTest, MenuChecksFollowTheOptions) {
  struct Case {
    std::uint32_t options;
    std::vector<std::uint32_t> checked;
  };
  const Case cases[] = {
      {0, {}},
      {OPT_DEFAULT, {CMD_SOUND, CMD_TRANSLUCENCY, CMD_BACKGROUND, CMD_FRACTAL}},
      {OPT_BLIP | OPT_CLEAR | OPT_SPECIAL | OPT_ANIM_DUST, {CMD_DUST}},
      {OPT_TRANSPARENCY | OPT_ANIM_SWARM | OPT_WHITE_PARTICLES,
       {CMD_TRANSPARENCY, CMD_SWARM, CMD_WHITE_PARTICLES}},
  };
  for (const Case& c : cases) {
    options = c.options;
    std::vector<std::uint32_t> checked;
    // Ids are collected in menu order, so the expected lists in the table must be in that order
    // too.
    for (const MenuItem& m : build_popup_menu()) {
      if (m.checked) checked.push_back(m.id);
    }
    EXPECT_EQ(checked, c.checked) << c.options;
  }
}

TEST_F(MouseTest, JoystickItemFollowsTheCapture) {
  struct Case {
    std::int32_t available, captured;
    bool grey, checked;
  };
  // Grey without a joystick, and checked while one is captured. The middle row, available but not
  // captured, is the state after a release, in which the item can be chosen to capture again.
  const Case cases[] = {{0, 0, true, false}, {1, 0, false, false}, {1, 1, false, true}};
  for (const Case& c : cases) {
    joystick_available = c.available;
    joystick_captured = c.captured;
    const std::vector<MenuItem> items = build_popup_menu();
    EXPECT_EQ(item(items, CMD_JOYSTICK).grey, c.grey);
    EXPECT_EQ(item(items, CMD_JOYSTICK).checked, c.checked);
  }
}

}  // namespace
}  // namespace murel
