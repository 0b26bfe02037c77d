// The settings store of both backends: named 4-byte values under the
// program's key, kept in `murel.reg`, a file in the text form of a registry
// export so that it can be read, edited and imported by hand.
//
// Reading never fails loudly. The file is read in UTF-8 (with or without a
// byte-order mark) or UTF-16 (either byte order, with its mark, as Windows
// exports it), with LF, CRLF or CR line ends, under the header of either
// export version; the key line is matched in any case, with blanks around
// it and `HKCU` for `HKEY_CURRENT_USER`; names match without regard to
// case. A value is readable when its line is well formed and holds exactly
// 4 bytes, written `hex:`, `hex(N):` or `dword:` (8 hex digits, the
// number), also continued over lines with a trailing backslash and with
// blanks after it; a name given twice with different bytes (or once
// damaged) is unreadable, the same bytes twice are that value.
//
// A store that exists but cannot be read (no permission, an I/O error, a
// folder or a device in its place) is never written over: the run keeps
// its settings to itself, and says so once on standard error; so does a
// folder that cannot be made or written, and a save that fails. A file
// read but rejected as a whole (not an export, over 1 MiB, an encoding that
// does not decode), one where the save rewrites or removes a line of the
// key that could not be read (a broken value, copies that disagree), or
// one whose values the program finds damaged, is kept aside as
// `murel.reg.bad` before the new store replaces it (the last three are
// kept: .bad, .bad.1, .bad.2). A broken line the save leaves as it is
// stays in the new file, and needs no copy.
//
// Saving rewrites only the lines of the values written, each in the form
// it had (a new value as `hex:`, added at the end of the key's first
// section; a value's extra copies removed) and keeps every other byte of
// the file. It replaces the file atomically (a temporary file beside it,
// written, flushed and renamed over it) in the file's own encoding, keeps
// its mode (a new file is the user's own, 0600), and writes through a
// symbolic link to its target, keeping the link. A save holds the store's
// lock (StoreLock) from the re-read in create() to the rename; without it,
// the file is read again just before the rename, and a change found there
// sends the caller back to merge (moved_on()). It removes the temporary
// files that killed saves left beside the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace murel {

// An exclusive lock on a store for as long as the object lives: flock on
// the lock file `murel.reg.lock` beside the store's real file (after its
// links are followed), which stays there. Anything that writes files of the
// store's folder takes it around its read-change-write (the settings save
// and the replays do). A link in the lock's place is replaced by a file of
// our own, and the lock counts as held only while the descriptor and the
// name lead to the same file, so that no two processes hold it at once.
//
// held() is false when the lock file cannot be made (a read-only folder,
// something that is not a file in its place) or the lock is not free
// within `timeout_ms`; callers then go on without it. Only the first lock
// of a run waits: once one has waited in vain (said once on standard
// error), later ones take the lock only when it is free at once.
class StoreLock {
 public:
  static constexpr const char* FILE_NAME = "murel.reg.lock";
  // `folder` is the store's folder; the lock is made beside the file that
  // its murel.reg leads to.
  explicit StoreLock(const std::string& folder, int timeout_ms = 5000);
  ~StoreLock();
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  // Still held: the lock file in place is the one locked.
  bool held() const;
  // The folder a store's lock is made in.
  static std::string folder_of(const std::string& store_folder);
  // Lets the next lock of the run wait again (for tests of several runs in
  // one process).
  static void forget_waits();

 private:
  int fd_ = -1;
  std::string path_;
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
  // before the save replaces it. (A file rejected as a whole, or one whose
  // lines the save rewrites or removes held what could not be believed,
  // is kept aside anyway.)
  void keep_aside();
  // Ends the open; after create() this is where the file is saved. False
  // only when a save was due and could not be made.
  bool close();
  // After a close() that returned false: the save did not hold the lock
  // and found the file changed by another copy just before its rename, so
  // nothing was written; the caller reads and merges again with create().
  // A save does this at most twice, then goes ahead.
  bool moved_on() const { return moved_on_; }

  // The file text for a set of values, in the order given.
  static std::string format(const Values& values, const Form& form);
  static std::string format(const Values& values);  // UTF-8, LF
  // The readable values of a file's bytes, in file order; `form` is set to
  // how it is written, `damaged` when a value line of the key could not be
  // believed. False (with nothing read) when the file is rejected as a whole.
  static bool parse(const std::string& bytes, Values& out, Form& form, bool& damaged);
  static Values parse(const std::string& bytes);

  // Where the lines of the key are in a file's text, for a save that keeps
  // the rest of it.
  struct ValueLine {
    std::string name;       // in lower case
    std::size_t begin = 0;  // of the line
    std::size_t next = 0;   // past its line end (and its continuation lines)
    std::string form;       // "hex:", "hex(n):" or "dword:"; "" another
    std::string eol;        // the line's own end
    bool readable = false;  // a value of 4 bytes, or a deletion (`=-`)
    std::uint32_t value = 0;
  };
  struct Layout {
    std::string text;  // the decoded text
    std::vector<ValueLine> lines;
    std::size_t section_end = std::string::npos;  // of the key's first section
    bool needs_eol = false;                       // the section ends the file without a line end
    bool dangling = false;  // the file ends in a value continued with a backslash
  };
  // The file text after writing `values`: `layout`'s text with the lines
  // of those values rewritten and the missing ones added.
  static std::string edit(const Layout& layout, const Values& values, const Form& form);
  // Whether that edit rewrites a line that could not be read, or drops a
  // copy of a value that differs from the one kept: the file is then kept
  // aside first.
  static bool loses_lines(const Layout& layout, const Values& values);

 private:
  enum class Mode { closed, reading, writing };
  enum class FileState { missing, read, rejected, unreadable };

  FileState load(Values& out, Form& form, bool& damaged, std::string& why, Layout* layout,
                 std::string* bytes) const;
  bool save();
  void warn_left_alone(const std::string& why);
  void warn_unsaved(const std::string& what, const std::string& why);
  void check_folder();

  std::string folder_;
  bool memory_ = false;
  Mode mode_ = Mode::closed;
  Values values_;           // read, or written since create(), in that order
  Values kept_;             // after create(): what the file held before
  Form form_;               // after create(): how the file is written
  bool aside_ = false;      // after create(): keep the file aside first
  bool hands_off_ = false;  // the file could not be read: never write it
  bool warned_ = false;     // the run was told its settings are not kept
  bool checked_ = false;    // the folder was looked at once at the start
  Layout layout_;           // after create(): the file to edit
  bool kept_text_ = false;  // after create(): layout_ holds a file to keep
  std::string seen_;        // after create(): the file's bytes as read
  bool moved_on_ = false;
  int merges_left_ = 2;
  std::unique_ptr<StoreLock> lock_;
};

// Writes all of `text` to `fd`, again after an interrupted write; false on
// an error.
bool write_all(int fd, const std::string& text);

}  // namespace murel
