// Writing a run as a video file: a layer over the headless backend that
// takes every frame the program presents and every sound it plays, and
// encodes them as they come (encoder.h). The file is written beside its
// name under a temporary one and renamed over it only when whole.
#pragma once

#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/forwarding_platform.h"

namespace murel::video {

enum class Container { mp4, webm, mkv };

// The container a file name's extension asks for (any case); false for
// any other name.
inline bool container_for(const std::string& path, Container& out) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "mp4") {
    out = Container::mp4;
  } else if (ext == "webm") {
    out = Container::webm;
  } else if (ext == "mkv") {
    out = Container::mkv;
  } else {
    return false;
  }
  return true;
}

// What the run asks of its video, and what the layer reads of the program.
struct Request {
  std::string output;
  int scale = 2;       // each game pixel an N x N block
  int rate_limit = 0;  // --video-fps; 0: the container's own limit
  // --desktop: the picture the first capture takes is every capture's;
  // none: the plain background.
  std::string desktop_file;
  std::function<int()> frame_rate;       // the run's fps now
  std::function<bool()> rate_measured;   // false while the frame rate is being measured
  std::function<std::uint32_t()> total;  // frames the run will present, 0 unknown
  std::function<bool()> stopped;         // a signal asked the run to end
};

class Recorder : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  // After the run: finishes the file and renames it over its name, or,
  // when `interrupted` (a signal ended the run), removes what was written.
  // Returns 0, or 5 when the file could not be written whole (reported as
  // an output failure, which names the file).
  virtual int finish(bool interrupted) = 0;
  // Removes what was written without a word (a run that never started).
  virtual void discard() = 0;
};

}  // namespace murel::video

// The module's one entry, found by the binary with dlsym: a recorder over
// `inner`, or null with a message in `error` when the file cannot be made
// in its folder (nothing has run then).
extern "C" murel::video::Recorder* murel_make_recorder(murel::Platform* inner,
                                                       const murel::video::Request* request,
                                                       std::string* error);
