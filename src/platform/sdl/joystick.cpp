#include "platform/sdl/joystick.h"

namespace murel::sdl {

namespace {

constexpr std::uint32_t BUTTON_BITS = 4;
constexpr std::uint32_t CHANGED_SHIFT = 8;  // JOY_BUTTON1CHG is JOY_BUTTON1 << 8

// SDL's -32768..32767 as the 0..65535 the messages carry.
std::uint32_t axis_word(SDL_Joystick* stick, int axis) {
  if (SDL_JoystickNumAxes(stick) <= axis) return 0x7FFF;
  return static_cast<std::uint32_t>(SDL_JoystickGetAxis(stick, axis) + 32768);
}

}  // namespace

JoystickService::~JoystickService() {
  if (stick_ != nullptr) SDL_JoystickClose(stick_);
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

bool JoystickService::capture(int id, std::uint32_t now_ms) {
  if (stick_ != nullptr || id < 0 || id > 1) return false;
  if (!subsystem_) {
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return false;
    subsystem_ = true;
    // The service reads the sticks itself every period; SDL's joystick
    // events would only make every event wait poll instead of block.
    SDL_JoystickEventState(SDL_IGNORE);
  }
  SDL_JoystickUpdate();
  if (id >= SDL_NumJoysticks()) return false;
  stick_ = SDL_JoystickOpen(id);
  if (stick_ == nullptr) return false;
  id_ = id;
  SDL_JoystickUpdate();
  buttons_ = button_bits();
  next_ms_ = now_ms + PERIOD_MS;
  return true;
}

void JoystickService::release(int id) {
  if (stick_ == nullptr || id != id_) return;
  SDL_JoystickClose(stick_);
  stick_ = nullptr;
  id_ = -1;
}

std::uint32_t JoystickService::position_word() const {
  return (axis_word(stick_, 0) & 0xFFFF) | (axis_word(stick_, 1) & 0xFFFF) << 16;
}

std::uint32_t JoystickService::button_bits() const {
  std::uint32_t bits = 0;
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
