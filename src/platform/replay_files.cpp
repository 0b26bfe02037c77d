/*
 * Stores replays as files in a folder under the settings store's, or in a map when the store
 * folder is empty. Names pass valid_name() before they become part of a path, so reads, writes and
 * removals stay inside that folder. A write goes to a temporary file that is renamed over the real
 * one, and the cleanup deletes temporaries left behind, only while this object holds the lock.
 */
#include "platform/replay_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/settings_store.h"

namespace murel {

namespace {

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool read_small_file(const std::string& path, std::size_t limit, std::string& text,
                     std::string& error) {
  text.clear();
  // Non-blocking, so a FIFO with no writer cannot hang the start.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  // Checked on the open descriptor, not the path, so the file examined is the one read.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = "not a regular file";
    return false;
  }
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // Counted while reading, so a file that grows meanwhile is still stopped. Exactly `limit`
    // bytes pass; on failure `text` may hold a partial read.
    if (text.size() > limit) {
      ::close(fd);
      error = "larger than " + std::to_string(limit) + " bytes";
      return false;
    }
  }
  ::close(fd);
  return true;
}

ReplayFiles::ReplayFiles(std::string store_folder) : store_folder_(std::move(store_folder)) {}

ReplayFiles::~ReplayFiles() { unlock(); }

std::string ReplayFiles::folder() const { return store_folder_ + "/" + FOLDER; }

bool ReplayFiles::valid_name(const std::string& name) {
  // The leading dot rules out "." and "..", and the 200 leaves room for the seven characters
  // write() appends.
  if (name.empty() || name.size() > 200 || name[0] == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return ends_with(name, SUFFIX);
}

bool ReplayFiles::lock() {
  if (store_folder_.empty()) return true;
  if (!lock_) lock_ = std::make_unique<StoreLock>(store_folder_);
  if (lock_->held()) return true;
  // Dropped when not held, so a non-null `lock_` means held after this call and the next call
  // tries afresh.
  lock_.reset();
  return false;
}

void ReplayFiles::unlock() { lock_.reset(); }

std::vector<std::string> ReplayFiles::names() const {
  std::vector<std::string> found;
  if (store_folder_.empty()) {
    for (const auto& entry : memory_) found.push_back(entry.first);
    return found;
  }
  DIR* dir = ::opendir(folder().c_str());
  if (dir == nullptr) return found;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (valid_name(name)) found.push_back(name);
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end());
  return found;
}

bool ReplayFiles::read(const std::string& name, std::string& text) const {
  if (!valid_name(name)) return false;
  if (store_folder_.empty()) {
    const auto it = memory_.find(name);
    if (it == memory_.end()) return false;
    text = it->second;
    return true;
  }
  std::string error;
  return read_small_file(folder() + "/" + name, MAX_FILE_SIZE, text, error);
}

bool ReplayFiles::write(const std::string& name, const std::string& text) {
  if (!valid_name(name)) return false;
  if (store_folder_.empty()) {
    memory_[name] = text;
    return true;
  }
  ::mkdir(store_folder_.c_str(), 0700);
  int error = 0;
  // An existing folder is fine. A store folder that could not be made shows up here as this call's
  // error.
  if (::mkdir(folder().c_str(), 0700) != 0 && errno != EEXIST) error = errno;
  const std::string path = folder() + "/" + name;
  // In the same folder as the target, so the rename stays within one file system.
  std::string temp = path + ".XXXXXX";
  const int fd = error != 0 ? -1 : ::mkstemp(temp.data());
  if (fd < 0) {
    say_unwritable(error != 0 ? error : errno);
    return false;
  }
  // Keeps the first failure's errno, so a later close cannot hide the real reason.
  auto step = [&error](bool done) {
    if (!done && error == 0) error = errno;
    return done;
  };
  bool ok = step(write_all(fd, text)) && step(::fchmod(fd, 0600) == 0) && step(::fsync(fd) == 0);
  // The close comes before `&& ok` so that it runs even after a failed step.
  ok = step(::close(fd) == 0) && ok;
  // Only after the data is synced and closed: readers see the old file or the whole new one.
  if (ok) ok = step(::rename(temp.c_str(), path.c_str()) == 0);
  if (!ok) {
    ::unlink(temp.c_str());
    say_unwritable(error);
  }
  return ok;
}

void ReplayFiles::say_unwritable(int error) {
  if (said_) return;
  said_ = true;
  std::fprintf(stderr,
               "murel: cannot write the replays in %s (%s); the games of this run keep no "
               "replay\n",
               folder().c_str(), std::strerror(error));
}

void ReplayFiles::remove_stale_temporaries() {
  if (store_folder_.empty() || !lock_) return;
  DIR* dir = ::opendir(folder().c_str());
  if (dir == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    // Eight is the least: one character, the dot and mkstemp's six. In a 20-character name the dot
    // is at index 13 and the tail starts at 14.
    if (name.size() < 8 || name[name.size() - 7] != '.') continue;
    const std::string tail = name.substr(name.size() - 6);
    const bool random = std::all_of(tail.begin(), tail.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
    if (random && valid_name(name.substr(0, name.size() - 7))) stale.push_back(name);
  }
  ::closedir(dir);
  // Deleted after the scan, since removing entries during readdir() may disturb it.
  for (const std::string& name : stale) ::unlink((folder() + "/" + name).c_str());
}

bool ReplayFiles::remove(const std::string& name) {
  if (!valid_name(name)) return false;
  if (store_folder_.empty()) return memory_.erase(name) > 0;
  return ::unlink((folder() + "/" + name).c_str()) == 0;
}

}  // namespace murel
