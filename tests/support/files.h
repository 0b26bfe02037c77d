// Small file helpers the test programs share.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace murel_support {

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// A fresh folder of its own under the system's temporary one, named after
// `prefix`, the process and a count; removed with the object.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix) {
    static std::atomic<int> counter{0};
    dir_ = std::filesystem::temp_directory_path() /
           (prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~ScratchDir() { std::filesystem::remove_all(dir_); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

// The PCM bytes of a WAVE image: its "data" chunk, "" when it has none.
inline std::string wave_samples(const std::string& wave) {
  for (std::size_t at = 12; at + 8 <= wave.size();) {
    std::uint32_t size = 0;
    std::memcpy(&size, wave.data() + at + 4, 4);
    if (wave.compare(at, 4, "data") == 0) return wave.substr(at + 8, size);
    at += 8 + static_cast<std::size_t>(size) + (size & 1);
  }
  return "";
}

}  // namespace murel_support
