// The joystick service over SDL's virtual devices, driving the game core
// the way the window backend does: the service's messages go through the
// window procedure as they fall due, and the game steps once a frame of a
// 60 Hz screen, all on a millisecond clock the test moves.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "platform/sdl/joystick.h"
#include "windoze/windoze.h"

namespace murel {
namespace {

constexpr Sint16 LOW = -32768, HIGH = 32767;

// A device plugged into SDL's virtual joystick driver: a pad SDL maps as a
// game controller, or a plain joystick with two axes and four buttons.
class VirtualDevice {
 public:
  explicit VirtualDevice(bool pad) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = pad ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_FLIGHT_STICK;
    desc.naxes = pad ? SDL_CONTROLLER_AXIS_MAX : 2;
    desc.nbuttons = pad ? SDL_CONTROLLER_BUTTON_MAX : 4;
    if (pad) {
      desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
      desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    }
    desc.name = pad ? "virtual pad" : "virtual stick";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) {
      why_ = SDL_GetError();
      return;
    }
    stick_ = SDL_JoystickOpen(index);
    if (pad && stick_ != nullptr) pad_ = SDL_GameControllerOpen(index);
    if (stick_ == nullptr || (pad && pad_ == nullptr)) why_ = SDL_GetError();
    instance_ = SDL_JoystickGetDeviceInstanceID(index);
  }
  ~VirtualDevice() { unplug(); }
  VirtualDevice(const VirtualDevice&) = delete;
  VirtualDevice& operator=(const VirtualDevice&) = delete;

  bool ok() const { return why_.empty(); }
  const std::string& why() const { return why_; }

  // Values as the device reports them; SDL reads them at its next update.
  void stick(Sint16 x, Sint16 y) {
    if (pad_ != nullptr) {
      set_axis(SDL_GameControllerGetBindForAxis(pad_, SDL_CONTROLLER_AXIS_LEFTX), x);
      set_axis(SDL_GameControllerGetBindForAxis(pad_, SDL_CONTROLLER_AXIS_LEFTY), y);
    } else {
      SDL_JoystickSetVirtualAxis(stick_, 0, x);
      SDL_JoystickSetVirtualAxis(stick_, 1, y);
    }
  }
  void button(SDL_GameControllerButton b, bool down) {
    const SDL_GameControllerButtonBind bind = SDL_GameControllerGetBindForButton(pad_, b);
    ASSERT_EQ(bind.bindType, SDL_CONTROLLER_BINDTYPE_BUTTON) << "button " << b;
    SDL_JoystickSetVirtualButton(stick_, bind.value.button, down);
  }
  void plain_button(int b, bool down) { SDL_JoystickSetVirtualButton(stick_, b, down); }

  void unplug() {
    if (instance_ < 0) return;
    if (pad_ != nullptr) SDL_GameControllerClose(pad_);
    if (stick_ != nullptr) SDL_JoystickClose(stick_);
    pad_ = nullptr;
    stick_ = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == instance_) SDL_JoystickDetachVirtual(i);
    }
    instance_ = -1;
  }

 private:
  void set_axis(const SDL_GameControllerButtonBind& bind, Sint16 value) {
    ASSERT_EQ(bind.bindType, SDL_CONTROLLER_BINDTYPE_AXIS);
    SDL_JoystickSetVirtualAxis(stick_, bind.value.axis, value);
  }

  SDL_Joystick* stick_ = nullptr;
  SDL_GameController* pad_ = nullptr;
  SDL_JoystickID instance_ = -1;
  std::string why_;
};

// SDL's joystick subsystems for the length of one test.
struct SdlJoysticks {
  SdlJoysticks() : ok(SDL_Init(SDL_INIT_GAMECONTROLLER) == 0) {}
  ~SdlJoysticks() { SDL_Quit(); }
  bool ok;
};

// A backend whose joystick service is the window backend's own.
class PadPlatform : public testing::FakePlatform {
 public:
  bool joystick_capture(int id) override {
    joystick_captures.push_back(id);
    return service.capture(id, now_ms);
  }
  void joystick_release(int id) override {
    joystick_releases.push_back(id);
    service.release(id);
  }
  bool joystick_attached() override { return service.attached(); }

  sdl::JoystickService service;
};

class Gamepad : public testing::CoreTest {
 protected:
  Gamepad() : installed_(&pad_) {}

  void SetUp() override { ASSERT_TRUE(sdl_.ok) << SDL_GetError(); }

  // A game whose block falls in column 9 of an empty board.
  void start_game() {
    new_game();
    for (int i = 0; i < 10 && GameState != INPUT_LOOP; ++i) game_step();
    ASSERT_EQ(GameState, INPUT_LOOP);
    block.column = 9;
  }

  // `ms` milliseconds of the loop. Each move of the block sideways is
  // noted with its time.
  void run(int ms) {
    for (int i = 0; i < ms; ++i) {
      ++pad_.now_ms;
      SDL_Event e;
      // The backend's loop takes the events and passes over the devices'.
      while (SDL_PollEvent(&e) != 0) {
      }
      pad_.service.poll(pad_.now_ms, [](const Message& m) { window_proc(m); });
      if (pad_.now_ms * 60 / 1000 > frames_) {
        ++frames_;
        game_step();
      }
      if (block.column != last_column_) {
        moves_.push_back({pad_.now_ms, block.column});
        last_column_ = block.column;
      }
    }
  }

  struct Move {
    std::uint32_t ms;
    int column;
  };
  std::vector<Move> take_moves() {
    std::vector<Move> taken;
    taken.swap(moves_);
    return taken;
  }

  void menu(std::uint32_t id) { window_proc({WM_COMMAND, id, 0}); }

  SdlJoysticks sdl_;
  PadPlatform pad_;

 private:
  testing::ScopedPlatform installed_;
  std::uint32_t frames_ = 0;
  int last_column_ = 9;
  std::vector<Move> moves_;
};

TEST_F(Gamepad, StickAndDpadMoveTheBlockWithTheHoldAndRepeatTiming) {
  VirtualDevice device(true);
  ASSERT_TRUE(device.ok()) << device.why();
  joystick_capture();
  ASSERT_EQ(joystick_captured, 1);
  EXPECT_TRUE(pad_.service.is_game_controller());
  start_game();
  run(100);
  EXPECT_TRUE(take_moves().empty()) << "a centred stick moves nothing";

  // Held left: one move at once, none for a third of a second (fps / 3
  // frames of play), then one with every position message.
  const std::uint32_t pushed = pad_.now_ms;
  device.stick(LOW, 0);
  run(460);
  device.stick(0, 0);
  run(100);
  const std::vector<Move> left = take_moves();
  ASSERT_GE(left.size(), 4u);
  EXPECT_LE(left[0].ms - pushed, sdl::JoystickService::PERIOD_MS);
  EXPECT_EQ(left[0].column, 8);
  const std::uint32_t delay = left[1].ms - left[0].ms;
  EXPECT_GT(delay, 1000u / 3) << "repeated before the delay";
  EXPECT_LE(delay, 1000u / 3 + 2 * sdl::JoystickService::PERIOD_MS);
  for (std::size_t i = 1; i < left.size(); ++i) {
    EXPECT_EQ(left[i].column, 8 - static_cast<int>(i));
    if (i >= 2) {
      EXPECT_EQ(left[i].ms - left[i - 1].ms, sdl::JoystickService::PERIOD_MS);
    }
  }
  EXPECT_LT(left.back().ms, pushed + 460 + sdl::JoystickService::PERIOD_MS)
      << "moved after the stick was centred";

  // The d-pad is the stick too, and wins over it.
  const int column = block.column;
  device.stick(LOW, 0);
  device.button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
  run(100);
  device.button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
  device.stick(0, 0);
  run(100);
  ASSERT_EQ(take_moves().size(), 1u);
  EXPECT_EQ(block.column, column + 1);
}

TEST_F(Gamepad, FaceButtonsSwapAndTheStickSwapsAndDrops) {
  VirtualDevice device(true);
  ASSERT_TRUE(device.ok()) << device.why();
  joystick_capture();
  start_game();
  // Any face button is the joystick button, which the program takes as Up.
  for (SDL_GameControllerButton b : {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B,
                                     SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_Y}) {
    const FallingBlock before = block;
    device.button(b, true);
    run(60);
    device.button(b, false);
    run(60);
    EXPECT_EQ(block.lower, before.upper) << "button " << b;
    EXPECT_EQ(block.upper, before.lower) << "button " << b;
  }
  // Other buttons are not.
  const FallingBlock before = block;
  device.button(SDL_CONTROLLER_BUTTON_START, true);
  run(60);
  device.button(SDL_CONTROLLER_BUTTON_START, false);
  run(60);
  EXPECT_EQ(block.lower, before.lower);

  // Up swaps once, down lands the block at once.
  device.stick(0, LOW);
  run(100);
  device.stick(0, 0);
  run(60);
  EXPECT_EQ(block.lower, before.upper);
  ASSERT_EQ(board[9][0], CELL_EMPTY);
  device.stick(0, HIGH);
  run(30);
  device.stick(0, 0);
  EXPECT_EQ(board[9][0] & 0x0F, static_cast<Cell>(before.upper)) << "not landed";
  EXPECT_EQ(board[9][1] & 0x0F, static_cast<Cell>(before.lower));
}

TEST_F(Gamepad, PlainJoysticksKeepTheirAxesAndButtons) {
  VirtualDevice device(false);
  ASSERT_TRUE(device.ok()) << device.why();
  joystick_capture();
  ASSERT_EQ(joystick_captured, 1);
  EXPECT_FALSE(pad_.service.is_game_controller());
  start_game();
  device.stick(HIGH, 0);
  run(100);
  device.stick(0, 0);
  run(40);
  EXPECT_EQ(block.column, 10);
  const FallingBlock before = block;
  device.plain_button(3, true);
  run(60);
  device.plain_button(3, false);
  run(60);
  EXPECT_EQ(block.lower, before.upper);
}

TEST_F(Gamepad, UnpluggedWhileCapturedThenAnotherCapturedFromTheMenu) {
  auto first = std::make_unique<VirtualDevice>(false);
  ASSERT_TRUE(first->ok()) << first->why();
  joystick_capture();
  ASSERT_EQ(joystick_captured, 1);
  start_game();

  // Pulled out while captured: the service lets it go and nothing more
  // arrives from it.
  first.reset();
  run(100);
  EXPECT_FALSE(pad_.service.captured());
  EXPECT_TRUE(take_moves().empty());

  // A pad plugged in now: the menu's item releases what the program still
  // thinks captured, and the next capture finds the new pad.
  VirtualDevice pad(true);
  ASSERT_TRUE(pad.ok()) << pad.why();
  menu(CMD_JOYSTICK);
  EXPECT_EQ(joystick_captured, 0);
  EXPECT_EQ(joystick_available, 1);
  menu(CMD_JOYSTICK);
  ASSERT_EQ(joystick_captured, 1);
  EXPECT_EQ(joystick_id, 0);
  EXPECT_TRUE(pad_.service.is_game_controller());
  pad.stick(LOW, 0);
  run(100);
  pad.stick(0, 0);
  run(40);
  EXPECT_EQ(block.column, 8);

  // And the new one unplugged and released again: no crash, no messages.
  pad.unplug();
  run(100);
  EXPECT_FALSE(pad_.service.captured());
  menu(CMD_JOYSTICK);
  EXPECT_EQ(joystick_captured, 0);
  menu(CMD_JOYSTICK);
  EXPECT_EQ(joystick_captured, 0);
  EXPECT_EQ(joystick_available, 0);
}

TEST_F(Gamepad, APadPluggedInAfterAStartWithoutOneIsOfferedAndCaptured) {
  joystick_capture();
  ASSERT_EQ(joystick_available, 0);
  auto joystick_item = [&] {
    show_popup_menu();
    for (const MenuItem& item : pad_.menus.back()) {
      if (item.id == CMD_JOYSTICK) return item;
    }
    return MenuItem{};
  };
  EXPECT_TRUE(joystick_item().grey);

  VirtualDevice pad(true);
  ASSERT_TRUE(pad.ok()) << pad.why();
  const MenuItem offered = joystick_item();
  EXPECT_FALSE(offered.grey);
  EXPECT_FALSE(offered.checked);
  EXPECT_EQ(joystick_available, 1);
  EXPECT_EQ(joystick_captured, 0);

  // Choosing it captures the pad, which then plays.
  pad_.menu_choice = CMD_JOYSTICK;
  show_popup_menu();
  pad_.menu_choice = 0;
  ASSERT_FALSE(pad_.posted.empty());
  EXPECT_EQ(pad_.posted.back().id, WM_COMMAND);
  window_proc(pad_.posted.back());
  ASSERT_EQ(joystick_captured, 1);
  EXPECT_TRUE(joystick_item().checked);
  start_game();
  pad.stick(LOW, 0);
  run(100);
  pad.stick(0, 0);
  run(40);
  EXPECT_EQ(block.column, 8);
}

}  // namespace
}  // namespace murel
