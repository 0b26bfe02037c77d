// The sound effects over SDL audio: WAVE images from memory, played
// asynchronously, one at a time, a new one cutting off the one playing.
// Without an audio device every call is silently nothing.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace murel::sdl {

class SoundPlayer {
 public:
  SoundPlayer() = default;
  ~SoundPlayer();
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  // Opens the default output device; false (and silence) when there is none.
  bool open();
  void play(const std::uint8_t* wave, std::size_t size);
  void stop();

 private:
  // The samples of a WAVE image in the device's format; empty when the
  // image cannot be read or converted.
  const std::vector<std::uint8_t>& samples_of(const std::uint8_t* wave, std::size_t size);

  SDL_AudioDeviceID device_ = 0;
  SDL_AudioSpec spec_{};
  bool subsystem_ = false;
  std::map<const std::uint8_t*, std::vector<std::uint8_t>> converted_;
};

}  // namespace murel::sdl
