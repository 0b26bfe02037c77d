// The settings store of both backends: named 4-byte values under the
// program's key, kept in `murel.reg`, a file in the text form of a registry
// export so that it can be read, edited and imported by hand.
//
// Reading never fails loudly. The file is read in UTF-8 (with or without a
// byte-order mark) or UTF-16 (either byte order, with its mark, as Windows
// exports it), with LF, CRLF or CR line ends; names match without regard
// to case. A value is readable only when its line is well formed and holds
// exactly 4 bytes; a name given twice with different bytes (or once
// damaged) is unreadable, the same line twice is that value.
//
// A store that exists but cannot be read (no permission, an I/O error, a
// folder or a device in its place) is never written over: the run keeps
// its settings to itself, and says so once on standard error. A file read
// but rejected as a whole (not an export, over 1 MiB, an encoding that does
// not decode), or one whose values the program finds damaged, is kept
// aside as `murel.reg.bad` before the new store replaces it.
//
// Saving replaces the file atomically (a temporary file beside it, written,
// flushed and renamed over it) in the file's own encoding and line ends,
// keeps its mode (a new file is the user's own, 0600), and writes through a
// symbolic link to its target, keeping the link. A save holds the store's
// lock (StoreLock) from the re-read in create() to the rename, and removes
// the temporary files that killed saves left beside the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace murel {

// An exclusive lock on a store's folder for as long as the object lives:
// flock on the lock file `murel.reg.lock` beside the store, which stays
// there. Anything that writes files of the store's folder takes it around
// its read-change-write (the settings save does). held() is false when the
// lock file cannot be made (a read-only folder) or the lock is not free
// within `timeout_ms`; callers then go on without it.
class StoreLock {
 public:
  static constexpr const char* FILE_NAME = "murel.reg.lock";
  explicit StoreLock(const std::string& folder, int timeout_ms = 5000);
  ~StoreLock();
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

class SettingsStore {
 public:
  // Files larger than this are not exports of ours: nothing in them is read.
  static constexpr std::size_t MAX_FILE_SIZE = 1 << 20;
  static constexpr const char* FILE_NAME = "murel.reg";
  static constexpr const char* ASIDE_SUFFIX = ".bad";

  using Values = std::vector<std::pair<std::string, std::uint32_t>>;

  // How a file is written: its encoding and line end.
  enum class Encoding { utf8, utf8_bom, utf16le, utf16be };
  struct Form {
    Encoding encoding = Encoding::utf8;
    std::string eol = "\n";
  };

  // The folder of the store: `config_dir` when given, else
  // $XDG_CONFIG_HOME/Vantoril, else $HOME/.config/Vantoril; "" when none
  // of these can be found.
  static std::string folder_for(const std::string& config_dir);

  explicit SettingsStore(std::string folder);
  // A store of the run's own, in memory: it starts empty and is never saved.
  static SettingsStore in_memory();

  const std::string& folder() const { return folder_; }
  std::string file_path() const;

  // Opens the store for reading; false when the file is missing or cannot
  // be read.
  bool open_read();
  // Creates or opens the store for writing: takes the lock, makes the
  // folder and re-reads the file, keeping the readable values, so the ones
  // not written again stay. False when there is no folder, or when the file
  // exists but cannot be read (it is then left alone).
  bool create();
  // False when the store is not open or the value is unreadable.
  bool read(const std::string& name, std::uint32_t& value) const;
  // False when the store is not open for writing or the name cannot be
  // stored.
  bool write(const std::string& name, std::uint32_t value);
  // After create(): the file as it is now is damaged; it is kept aside
  // before the save replaces it. (A file rejected as a whole, or with a
  // value line that could not be believed, is kept aside anyway.)
  void keep_aside();
  // Ends the open; after create() this is where the file is saved. False
  // only when a save was due and could not be made.
  bool close();

  // The file text for a set of values, in the order given.
  static std::string format(const Values& values, const Form& form);
  static std::string format(const Values& values);  // UTF-8, LF
  // The readable values of a file's bytes, in file order; `form` is set to
  // how it is written, `damaged` when a value line of the key could not be
  // believed. False (with nothing read) when the file is rejected as a whole.
  static bool parse(const std::string& bytes, Values& out, Form& form, bool& damaged);
  static Values parse(const std::string& bytes);

 private:
  enum class Mode { closed, reading, writing };
  enum class FileState { missing, read, rejected, unreadable };

  FileState load(Values& out, Form& form, bool& damaged, std::string& why) const;
  bool save();
  void warn_left_alone(const std::string& why);

  std::string folder_;
  bool memory_ = false;
  Mode mode_ = Mode::closed;
  Values values_;           // read, or written since create(), in that order
  Values kept_;             // after create(): what the file held before
  Form form_;               // after create(): how the file is written
  bool aside_ = false;      // after create(): keep the file aside first
  bool hands_off_ = false;  // the file could not be read: never write it
  bool warned_ = false;
  std::unique_ptr<StoreLock> lock_;
};

// Writes all of `text` to `fd`, again after an interrupted write; false on
// an error.
bool write_all(int fd, const std::string& text);

}  // namespace murel
