// A headless backend whose settings store lives in a scratch folder of its
// own, made the program's platform while the object lives.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "files.h"
#include "platform/platform.h"

namespace murel_support {

class ScratchBackend {
 public:
  explicit ScratchBackend(const std::string& prefix) : folder_(prefix) {
    murel::BackendOptions cmd;
    cmd.config_dir = folder_.dir().string();
    std::string error;
    platform_ = murel::make_headless_platform(cmd, error);
    if (!platform_) {
      std::fprintf(stderr, "cannot make the headless backend: %s\n", error.c_str());
      std::abort();
    }
    murel::g_platform = platform_.get();
  }
  ~ScratchBackend() { murel::g_platform = nullptr; }
  ScratchBackend(const ScratchBackend&) = delete;
  ScratchBackend& operator=(const ScratchBackend&) = delete;

  const std::filesystem::path& dir() const { return folder_.dir(); }

 private:
  ScratchDir folder_;
  std::unique_ptr<murel::Platform> platform_;
};

}  // namespace murel_support
