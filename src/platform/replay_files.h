// The replay files of both backends: plain files in the folder `replays/`
// beside the settings store, written atomically (a temporary file, flushed,
// renamed), listed, read and removed by name, under the store's own lock
// (StoreLock), so that two copies of the program saving at once change the
// table and its replays in turn. With no folder (a store that is never
// saved) the files live in memory for the run.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace murel {

class StoreLock;

class ReplayFiles {
 public:
  static constexpr const char* FOLDER = "replays";
  static constexpr const char* SUFFIX = ".replay";
  // A replay larger than this is not one of ours: it is not read.
  static constexpr std::size_t MAX_FILE_SIZE = 8u << 20;

  // `store_folder` "" keeps the files in memory.
  explicit ReplayFiles(std::string store_folder);
  ~ReplayFiles();
  ReplayFiles(const ReplayFiles&) = delete;
  ReplayFiles& operator=(const ReplayFiles&) = delete;

  // Waits for the store's lock (a few seconds at most); false when it
  // cannot be had (a read-only folder, a copy that holds it too long), and
  // the caller goes on without it.
  bool lock();
  void unlock();
  // The names of the replay files (NAME.replay), sorted.
  std::vector<std::string> names() const;
  bool read(const std::string& name, std::string& text) const;
  // False when it cannot be written; the first failure of the run is said
  // on standard error.
  bool write(const std::string& name, const std::string& text);
  bool remove(const std::string& name);
  // Removes what a write killed before its rename left: NAME.replay.XXXXXX
  // and nothing else. Only under the lock, so no write is under way.
  void remove_stale_temporaries();

  // A name that is a plain file name of ours: no folder, no dot files.
  static bool valid_name(const std::string& name);

 private:
  std::string folder() const;
  std::string store_folder_;
  std::map<std::string, std::string> memory_;
  std::unique_ptr<StoreLock> lock_;
  bool said_ = false;
  void say_unwritable(int error);
};

// Reads a whole regular file of at most `limit` bytes; false with a reason.
bool read_small_file(const std::string& path, std::size_t limit, std::string& text,
                     std::string& error);

}  // namespace murel
