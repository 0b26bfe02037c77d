#include "platform/sdl/joystick.h"

namespace murel::sdl {

namespace {

constexpr std::uint32_t BUTTON_BITS = 4;
constexpr std::uint32_t CHANGED_SHIFT = 8;  // JOY_BUTTON1CHG is JOY_BUTTON1 << 8
constexpr std::uint32_t CENTRE = 0x7FFF;
constexpr std::uint32_t FULL = 0xFFFF;

// SDL's -32768..32767 as the 0..65535 the messages carry.
std::uint32_t word(Sint16 value) { return static_cast<std::uint32_t>(value + 32768); }

std::uint32_t axis_word(SDL_Joystick* stick, int axis) {
  if (SDL_JoystickNumAxes(stick) <= axis) return CENTRE;
  return word(SDL_JoystickGetAxis(stick, axis));
}

// One axis of a pad: the d-pad where it is pressed, else the left stick.
std::uint32_t pad_axis(SDL_GameController* pad, SDL_GameControllerAxis axis,
                       SDL_GameControllerButton low, SDL_GameControllerButton high) {
  if (SDL_GameControllerGetButton(pad, low)) return 0;
  if (SDL_GameControllerGetButton(pad, high)) return FULL;
  return word(SDL_GameControllerGetAxis(pad, axis));
}

// Joystick events the service has no use for: it reads the devices itself
// every period, and notices a captured device gone there. Only the arrival
// and removal of devices still come through, which the event loop passes
// over.
constexpr Uint32 UNUSED_EVENTS[] = {
    SDL_JOYAXISMOTION,
    SDL_JOYBALLMOTION,
    SDL_JOYHATMOTION,
    SDL_JOYBUTTONDOWN,
    SDL_JOYBUTTONUP,
    SDL_JOYBATTERYUPDATED,
    SDL_CONTROLLERAXISMOTION,
    SDL_CONTROLLERBUTTONDOWN,
    SDL_CONTROLLERBUTTONUP,
    SDL_CONTROLLERDEVICEADDED,
    SDL_CONTROLLERDEVICEREMOVED,
    SDL_CONTROLLERDEVICEREMAPPED,
    SDL_CONTROLLERTOUCHPADDOWN,
    SDL_CONTROLLERTOUCHPADMOTION,
    SDL_CONTROLLERTOUCHPADUP,
    SDL_CONTROLLERSENSORUPDATE,
};

}  // namespace

JoystickService::JoystickService() {
  // The devices are read here every period, window focused or not. Left
  // to itself SDL would read them at every event pump instead, which turns
  // each wait for an event into a poll every millisecond while a device
  // is attached, and it would drop their changes while the window is
  // inactive.
  SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
}

JoystickService::~JoystickService() {
  close();
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

bool JoystickService::attached() {
  if (!subsystem_) return false;
  SDL_JoystickUpdate();
  return SDL_NumJoysticks() > 0;
}

bool JoystickService::capture(int id, std::uint32_t now_ms) {
  if (stick_ != nullptr || id < 0 || id > 1) return false;
  if (!subsystem_) {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return false;
    subsystem_ = true;
    for (Uint32 type : UNUSED_EVENTS) SDL_EventState(type, SDL_IGNORE);
  }
  // Looks for devices plugged in or out since the last look.
  SDL_JoystickUpdate();
  if (id >= SDL_NumJoysticks()) return false;
  if (SDL_IsGameController(id)) {
    pad_ = SDL_GameControllerOpen(id);
    stick_ = pad_ != nullptr ? SDL_GameControllerGetJoystick(pad_) : nullptr;
  }
  if (stick_ == nullptr) {
    // Unmapped, or its mapping could not be used: the plain joystick.
    if (pad_ != nullptr) SDL_GameControllerClose(pad_);
    pad_ = nullptr;
    stick_ = SDL_JoystickOpen(id);
  }
  if (stick_ == nullptr) return false;
  id_ = id;
  SDL_JoystickUpdate();
  buttons_ = button_bits();
  next_ms_ = now_ms + PERIOD_MS;
  return true;
}

void JoystickService::release(int id) {
  if (id == id_) close();
}

void JoystickService::close() {
  if (pad_ != nullptr) {
    SDL_GameControllerClose(pad_);  // closes its joystick too
  } else if (stick_ != nullptr) {
    SDL_JoystickClose(stick_);
  }
  pad_ = nullptr;
  stick_ = nullptr;
  id_ = -1;
  buttons_ = 0;
}

std::uint32_t JoystickService::position_word() const {
  std::uint32_t x = 0, y = 0;
  if (pad_ != nullptr) {
    x = pad_axis(pad_, SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_BUTTON_DPAD_LEFT,
                 SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    y = pad_axis(pad_, SDL_CONTROLLER_AXIS_LEFTY, SDL_CONTROLLER_BUTTON_DPAD_UP,
                 SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  } else {
    x = axis_word(stick_, 0);
    y = axis_word(stick_, 1);
  }
  return (x & 0xFFFF) | (y & 0xFFFF) << 16;
}

std::uint32_t JoystickService::button_bits() const {
  std::uint32_t bits = 0;
  if (pad_ != nullptr) {
    constexpr SDL_GameControllerButton FACE[BUTTON_BITS] = {
        SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_X,
        SDL_CONTROLLER_BUTTON_Y};
    for (std::uint32_t b = 0; b < BUTTON_BITS; ++b) {
      if (SDL_GameControllerGetButton(pad_, FACE[b])) bits |= 1u << b;
    }
    return bits;
  }
  const int count = SDL_JoystickNumButtons(stick_);
  for (std::uint32_t b = 0; b < BUTTON_BITS && static_cast<int>(b) < count; ++b) {
    if (SDL_JoystickGetButton(stick_, static_cast<int>(b))) bits |= 1u << b;
  }
  return bits;
}

void JoystickService::poll(std::uint32_t now_ms, const std::function<void(const Message&)>& post) {
  if (stick_ == nullptr) return;
  if (static_cast<std::int32_t>(now_ms - next_ms_) < 0) return;
  SDL_JoystickUpdate();
  if (!SDL_JoystickGetAttached(stick_)) {
    // Unplugged: nothing more comes from it.
    close();
    return;
  }
  const std::uint32_t id = static_cast<std::uint32_t>(id_);
  const std::uint32_t position = position_word();
  const std::uint32_t now_down = button_bits();
  const std::uint32_t pressed = now_down & ~buttons_;
  const std::uint32_t released = buttons_ & ~now_down;
  buttons_ = now_down;
  if (pressed != 0) {
    post({MM_JOY1BUTTONDOWN + id, now_down | pressed << CHANGED_SHIFT, position});
  }
  if (released != 0) {
    post({MM_JOY1BUTTONUP + id, now_down | released << CHANGED_SHIFT, position});
  }
  post({MM_JOY1MOVE + id, now_down, position});
  next_ms_ += PERIOD_MS;
  if (static_cast<std::int32_t>(now_ms - next_ms_) >= 0) next_ms_ = now_ms + PERIOD_MS;
}

int JoystickService::wait_ms(std::uint32_t now_ms) const {
  if (stick_ == nullptr) return -1;
  const auto left = static_cast<std::int32_t>(next_ms_ - now_ms);
  return left < 0 ? 0 : left;
}

}  // namespace murel::sdl
