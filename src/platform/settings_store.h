// The settings store of both backends: named 4-byte values under the
// program's key, kept in `murel.reg`, a file in the text form of a registry
// export so that it can be read, edited and imported by hand.
//
// Reading is strict and never fails loudly: a value is readable only when
// its one line is well formed and holds exactly 4 bytes; a damaged line,
// a name given twice or a file that is not an export makes the values
// concerned unreadable and leaves the rest alone. Saving replaces the file
// atomically (a temporary file in the same folder, written, flushed and
// renamed over the old one); a failed save is silent and leaves the old
// file whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace murel {

class SettingsStore {
 public:
  // Files larger than this are not exports of ours: nothing in them is read.
  static constexpr std::size_t MAX_FILE_SIZE = 1 << 20;
  static constexpr const char* FILE_NAME = "murel.reg";

  // The folder of the store: `config_dir` when given, else
  // $XDG_CONFIG_HOME/Vantoril, else $HOME/.config/Vantoril; "" when none
  // of these can be found.
  static std::string folder_for(const std::string& config_dir);

  explicit SettingsStore(std::string folder);

  const std::string& folder() const { return folder_; }
  std::string file_path() const;

  // Opens the store for reading; false when the file is missing or cannot
  // be read.
  bool open_read();
  // Creates or opens the store for writing: makes the folder and keeps the
  // readable values already stored, so the ones not written again stay.
  bool create();
  // False when the store is not open or the value is unreadable.
  bool read(const std::string& name, std::uint32_t& value) const;
  // False when the store is not open for writing or the name cannot be
  // stored.
  bool write(const std::string& name, std::uint32_t value);
  // Ends the open; after create() this is where the file is saved.
  void close();

  // The file text for a set of values, in the order given.
  static std::string format(const std::vector<std::pair<std::string, std::uint32_t>>& values);
  // The readable values of a file text, in file order.
  static std::vector<std::pair<std::string, std::uint32_t>> parse(const std::string& text);

 private:
  enum class Mode { closed, reading, writing };
  using Values = std::vector<std::pair<std::string, std::uint32_t>>;

  bool load(Values& out) const;
  bool save() const;

  std::string folder_;
  Mode mode_ = Mode::closed;
  Values values_;  // read, or written since create(), in that order
  Values kept_;    // after create(): what the file held before
};

}  // namespace murel
