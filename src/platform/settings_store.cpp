#include "platform/settings_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

namespace murel {

namespace {

constexpr const char* HEADER = "Windows Registry Editor Version 5.00";
constexpr const char* KEY_LINE = "[HKEY_CURRENT_USER\\Software\\Vantoril\\murel]";
constexpr const char* EOL = "\r\n";  // as a registry export has it, so it imports unchanged

bool equal_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The quoted value name at the start of `line`, with the export's \\ and \"
// escapes undone; `end` is set past the closing quote. False when the line
// does not start with a well-formed name.
bool parse_name(const std::string& line, std::string& name, std::size_t& end) {
  if (line.empty() || line[0] != '"') return false;
  name.clear();
  std::size_t i = 1;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '"') {
      end = i + 1;
      return !name.empty();
    }
    if (c == '\\') {
      if (i + 1 >= line.size() || (line[i + 1] != '\\' && line[i + 1] != '"')) return false;
      name += line[i + 1];
      i += 2;
      continue;
    }
    if (is_control(static_cast<unsigned char>(c))) return false;
    name += c;
    ++i;
  }
  return false;
}

// "=hex:aa,bb,cc,dd" exactly, the bytes of a little-endian word.
bool parse_data(const std::string& line, std::size_t pos, std::uint32_t& value) {
  static const std::string prefix = "=hex:";
  if (line.compare(pos, prefix.size(), prefix) != 0) return false;
  pos += prefix.size();
  if (line.size() - pos != 11) return false;
  value = 0;
  for (int k = 0; k < 4; ++k) {
    const std::size_t at = pos + 3 * static_cast<std::size_t>(k);
    const int hi = hex_digit(line[at]);
    const int lo = hex_digit(line[at + 1]);
    if (hi < 0 || lo < 0) return false;
    if (k < 3 && line[at + 2] != ',') return false;
    value |= static_cast<std::uint32_t>(hi * 16 + lo) << (8 * k);
  }
  return true;
}

bool make_folders(const std::string& path) {
  if (path.empty()) return false;
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    const std::string part = path.substr(0, i);
    if (::mkdir(part.c_str(), 0755) == 0) continue;
    if (errno != EEXIST) return false;
    struct stat st {};
    if (::stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  }
  return true;
}

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string user_home() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  const passwd* pw = ::getpwuid(::getuid());
  if (pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] != '\0') return pw->pw_dir;
  return "";
}

}  // namespace

std::string SettingsStore::folder_for(const std::string& config_dir) {
  if (!config_dir.empty()) return config_dir;
  // A relative XDG_CONFIG_HOME is invalid by the base-directory rules.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/Vantoril";
  const std::string home = user_home();
  if (home.empty()) return "";
  return home + "/.config/Vantoril";
}

SettingsStore::SettingsStore(std::string folder) : folder_(std::move(folder)) {}

std::string SettingsStore::file_path() const { return folder_ + "/" + FILE_NAME; }

std::string SettingsStore::format(const Values& values) {
  std::string text = std::string(HEADER) + EOL + EOL + KEY_LINE + EOL;
  for (const auto& [name, value] : values) {
    text += '"';
    for (char c : name) {
      if (c == '\\' || c == '"') text += '\\';
      text += c;
    }
    char data[32];
    std::snprintf(data, sizeof data, "\"=hex:%02x,%02x,%02x,%02x", value & 0xFF,
                  (value >> 8) & 0xFF, (value >> 16) & 0xFF, value >> 24);
    text += data;
    text += EOL;
  }
  return text;
}

SettingsStore::Values SettingsStore::parse(const std::string& text) {
  Values found;
  std::unordered_set<std::string> seen;
  std::unordered_set<std::string> damaged;
  bool in_key = false;
  std::size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  for (bool first = true; start <= text.size(); first = false) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first) {
      if (line != HEADER) return {};  // not an export: nothing in it is ours
      continue;
    }
    if (!line.empty() && line[0] == '[') {
      in_key = equal_ignoring_case(line, KEY_LINE);
      continue;
    }
    if (!in_key) continue;
    std::string name;
    std::size_t name_end = 0;
    if (!parse_name(line, name, name_end)) continue;  // no value named: nothing to spoil
    std::uint32_t value = 0;
    const bool good = parse_data(line, name_end, value);
    // A name given twice is ambiguous, so neither line is believed.
    if (!seen.insert(name).second || !good) {
      damaged.insert(name);
      continue;
    }
    found.emplace_back(name, value);
  }
  Values result;
  for (auto& entry : found) {
    if (!damaged.contains(entry.first)) result.push_back(std::move(entry));
  }
  return result;
}

bool SettingsStore::load(Values& out) const {
  out.clear();
  if (folder_.empty()) return false;
  // Non-blocking, so a FIFO in place of the file cannot hang the start.
  const int fd = ::open(file_path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  std::string text;
  bool ok = true;
  char buffer[16384];
  while (text.size() <= MAX_FILE_SIZE) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!ok) return false;
  if (text.size() <= MAX_FILE_SIZE) out = parse(text);
  return true;
}

bool SettingsStore::open_read() {
  close();
  if (!load(values_)) return false;
  mode_ = Mode::reading;
  return true;
}

bool SettingsStore::create() {
  close();
  if (!make_folders(folder_)) return false;
  load(kept_);  // a missing or unreadable file simply keeps nothing
  mode_ = Mode::writing;
  return true;
}

bool SettingsStore::read(const std::string& name, std::uint32_t& value) const {
  if (mode_ == Mode::closed) return false;
  for (const Values* list : {&values_, &kept_}) {
    for (const auto& [n, v] : *list) {
      if (n == name) {
        value = v;
        return true;
      }
    }
  }
  return false;
}

bool SettingsStore::write(const std::string& name, std::uint32_t value) {
  if (mode_ != Mode::writing || name.empty()) return false;
  for (char c : name) {
    if (is_control(static_cast<unsigned char>(c))) return false;  // would break its line
  }
  for (auto& [n, v] : values_) {
    if (n == name) {
      v = value;
      return true;
    }
  }
  values_.emplace_back(name, value);
  return true;
}

void SettingsStore::close() {
  if (mode_ == Mode::writing) save();
  mode_ = Mode::closed;
  values_.clear();
  kept_.clear();
}

bool SettingsStore::save() const {
  Values all = values_;
  for (const auto& entry : kept_) {
    bool written = false;
    for (const auto& [n, v] : values_) written = written || n == entry.first;
    if (!written) all.push_back(entry);
  }
  std::string text = format(all);
  // Written with CRLF, a kept file near the size limit can grow past it,
  // and the next load would then believe nothing, the values just written
  // included: keep only those.
  if (text.size() > MAX_FILE_SIZE) text = format(values_);

  // A unique name, so two runs saving at once each rename a whole file.
  std::string temp = file_path() + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = write_all(fd, text) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temp.c_str(), file_path().c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable; the file is whole either way.
  const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace murel
