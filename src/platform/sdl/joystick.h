// The joystick service over SDL: one of the first two devices captured at
// a time; while captured, a position message every 20 ms (both axes as
// 16-bit values, 0 left or up) and a button message at each change of the
// first four buttons.
//
// A device SDL knows as a game controller (its database maps most modern
// pads) is read through that mapping: the left stick, or the d-pad where
// it is pressed, is the stick, and the four face buttons are the buttons.
// Any other joystick gives its first two axes and first four buttons.
//
// Devices may come and go while the program runs: a capture looks for
// them afresh, and a captured device that goes away is let go; its
// messages just stop.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>

#include "platform/platform.h"

namespace murel::sdl {

class JoystickService {
 public:
  static constexpr std::uint32_t PERIOD_MS = 20;

  JoystickService();
  ~JoystickService();
  JoystickService(const JoystickService&) = delete;
  JoystickService& operator=(const JoystickService&) = delete;

  // id 0 or 1: the first or second device attached now. False when it is
  // not there or cannot be opened.
  bool capture(int id, std::uint32_t now_ms);
  void release(int id);
  bool captured() const { return stick_ != nullptr; }
  // Whether any device is attached now; false before the first capture
  // started the subsystem.
  bool attached();
  // Whether the captured device is read as a game controller.
  bool is_game_controller() const { return pad_ != nullptr; }

  // Posts what is due at `now_ms`. A caller that fell behind gets one
  // position message, not one for every period missed.
  void poll(std::uint32_t now_ms, const std::function<void(const Message&)>& post);
  // Milliseconds until the next position message; -1 when none is captured.
  int wait_ms(std::uint32_t now_ms) const;

 private:
  std::uint32_t position_word() const;
  std::uint32_t button_bits() const;
  void close();

  bool subsystem_ = false;
  SDL_GameController* pad_ = nullptr;
  SDL_Joystick* stick_ = nullptr;  // the pad's own, or the plain joystick
  int id_ = -1;
  std::uint32_t next_ms_ = 0;
  std::uint32_t buttons_ = 0;
};

}  // namespace murel::sdl
