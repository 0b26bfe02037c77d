// A video file being written: one video stream and one mono sound stream,
// encoded with FFmpeg's libraries and muxed into the container that the
// file's extension names. Only this folder includes FFmpeg's headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/video/video.h"

namespace murel::video {

// The rate of every sound track written.
constexpr int AUDIO_RATE = 48000;

struct EncoderSettings {
  Container container = Container::mp4;
  int game_width = 640;  // the game's frame, before the enlargement
  int game_height = 480;
  int scale = 2;
  int rate = 60;    // video frames a second
  int threads = 0;  // 0: as many as the machine has processors
};

class Encoder {
 public:
  Encoder();
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Opens `path` and writes the container's header; false with a reason.
  bool open(const std::string& path, const EncoderSettings& settings, std::string& error);
  // One frame of 8-bit R, G, B game pixels (rows top-down), at video frame
  // `index` (in frames of the video's rate).
  bool add_frame(const std::uint8_t* rgb, std::int64_t index, std::string& error);
  // Mono 16-bit samples at AUDIO_RATE that follow those given before.
  bool add_sound(const std::int16_t* samples, std::size_t count, std::string& error);
  // Drains the encoders, writes the trailer (and, for .mp4, moves the index
  // to the front) and closes the file; false with a reason.
  bool finish(std::string& error);
  // Closes the file without finishing it.
  void abandon();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// The samples of a PCM WAVE image (8 or 16 bits, mono or stereo) as mono
// 16-bit at AUDIO_RATE; false when the image cannot be read.
bool wave_to_track(const std::uint8_t* wave, std::size_t size, std::vector<std::int16_t>& out);

}  // namespace murel::video
