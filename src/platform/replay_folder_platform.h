// The replay operations of a backend that keeps its replays in a
// ReplayFiles folder, as both backends do: written once here, each backend
// derives from this rather than from Platform.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/replay_files.h"

namespace murel {

class ReplayFolderPlatform : public Platform {
 public:
  // `store_folder` as ReplayFiles takes it: "" keeps the files in memory.
  explicit ReplayFolderPlatform(std::string store_folder) : replays_(std::move(store_folder)) {}

  bool replay_lock() override {
    const bool locked = replays_.lock();
    if (locked) replays_.remove_stale_temporaries();
    return locked;
  }
  void replay_unlock() override { replays_.unlock(); }
  std::vector<std::string> replay_names() override { return replays_.names(); }
  bool replay_read(const std::string& name, std::string& text) override {
    return replays_.read(name, text);
  }
  bool replay_write(const std::string& name, const std::string& text) override {
    return replays_.write(name, text);
  }
  bool replay_remove(const std::string& name) override { return replays_.remove(name); }

 private:
  ReplayFiles replays_;
};

}  // namespace murel
