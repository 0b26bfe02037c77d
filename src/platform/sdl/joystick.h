// The joystick service over SDL joysticks: one of the first two joysticks
// captured at a time; while captured, a position message every 20 ms
// (both axes as 16-bit values, 0 left or up) and a button message at each
// change of the first four buttons.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>

#include "platform/platform.h"

namespace murel::sdl {

class JoystickService {
 public:
  static constexpr std::uint32_t PERIOD_MS = 20;

  JoystickService() = default;
  ~JoystickService();
  JoystickService(const JoystickService&) = delete;
  JoystickService& operator=(const JoystickService&) = delete;

  // id 0 or 1: the first or second joystick attached. False when it is
  // not there or cannot be opened.
  bool capture(int id, std::uint32_t now_ms);
  void release(int id);
  bool captured() const { return stick_ != nullptr; }

  // Posts what is due at `now_ms`. A caller that fell behind gets one
  // position message, not one for every period missed.
  void poll(std::uint32_t now_ms, const std::function<void(const Message&)>& post);
  // Milliseconds until the next position message; -1 when none is captured.
  int wait_ms(std::uint32_t now_ms) const;

 private:
  std::uint32_t position_word() const;
  std::uint32_t button_bits() const;

  bool subsystem_ = false;
  SDL_Joystick* stick_ = nullptr;
  int id_ = -1;
  std::uint32_t next_ms_ = 0;
  std::uint32_t buttons_ = 0;
};

}  // namespace murel::sdl
