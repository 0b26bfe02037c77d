#include "platform/settings_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

namespace murel {

namespace {

// Compared exactly, unlike the key line: a file whose first line differs in a single character is
// rejected as a whole.
constexpr const char* HEADER = "Windows Registry Editor Version 5.00";
constexpr const char* KEY_LINE = "[HKEY_CURRENT_USER\\Software\\Vantoril\\murel]";

// Folds only A to Z, whatever the locale, so bytes of non-ASCII letters must match exactly. It
// must fold the same letters as lower(), which parse uses to find repeated names.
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

// The parameter is unsigned on purpose: as a signed char, the bytes of non-ASCII letters would be
// negative and pass for control characters.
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
      // An empty name is refused, which leaves the empty string free for parse to mark dropped
      // entries with.
      return !name.empty();
    }
    if (c == '\\') {
      // Just two escapes exist, the ones format writes. A backslash before anything else, or at
      // the end of the line, makes the name malformed, and parse then skips the line.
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

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string trim_end(const std::string& s) {
  std::size_t n = s.size();
  while (n > 0 && is_blank(s[n - 1])) --n;
  return s.substr(0, n);
}

std::string trim(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && is_blank(s[i])) ++i;
  return trim_end(s.substr(i));
}

bool starts_ignoring_case(const std::string& s, std::size_t pos, const std::string& prefix) {
  return s.size() - pos >= prefix.size() &&
         equal_ignoring_case(s.substr(pos, prefix.size()), prefix);
}

// Exactly "aa,bb,cc,dd", the bytes of a little-endian word.
bool parse_bytes(const std::string& data, std::size_t pos, std::uint32_t& value) {
  if (data.size() - pos != 11) return false;
  value = 0;
  for (int k = 0; k < 4; ++k) {
    const std::size_t at = pos + 3 * static_cast<std::size_t>(k);
    const int hi = hex_digit(data[at]);
    const int lo = hex_digit(data[at + 1]);
    if (hi < 0 || lo < 0) return false;
    if (k < 3 && data[at + 2] != ',') return false;
    value |= static_cast<std::uint32_t>(hi * 16 + lo) << (8 * k);
  }
  return true;
}

// What follows a value's `=`, its continuation lines joined and its blanks
// after it taken off: `hex:` or `hex(N):` with exactly 4 bytes, or `dword:`
// with 8 hex digits (the number). `form` is set to the prefix as written
// when it is one of these, also when the data after it is not of 4 bytes.
bool parse_value(const std::string& data, std::uint32_t& value, std::string& form) {
  form.clear();
  if (starts_ignoring_case(data, 0, "hex:")) {
    form = "hex:";
    return parse_bytes(data, 4, value);
  }
  if (starts_ignoring_case(data, 0, "hex(")) {
    std::size_t i = 4;
    while (i < data.size() && i < 12 && hex_digit(data[i]) >= 0) ++i;
    if (i == 4 || data.compare(i, 2, "):") != 0) return false;
    form = lower(data.substr(0, i + 2));
    return parse_bytes(data, i + 2, value);
  }
  if (starts_ignoring_case(data, 0, "dword:")) {
    form = "dword:";
    if (data.size() != 14) return false;
    value = 0;
    for (std::size_t i = 6; i < 14; ++i) {
      const int d = hex_digit(data[i]);
      if (d < 0) return false;
      value = value << 4 | static_cast<std::uint32_t>(d);
    }
    return true;
  }
  return false;
}

// The data of a value in the form `form` ("" for a new one: `hex:`).
std::string value_text(const std::string& form, std::uint32_t value) {
  char data[32];
  if (starts_ignoring_case(form, 0, "dword:")) {
    std::snprintf(data, sizeof data, "%08x", value);
  } else {
    std::snprintf(data, sizeof data, "%02x,%02x,%02x,%02x", value & 0xFF, (value >> 8) & 0xFF,
                  (value >> 16) & 0xFF, value >> 24);
  }
  return (form.empty() ? std::string("hex:") : form) + data;
}

bool is_header(const std::string& line) {
  const std::string h = trim_end(line);
  return equal_ignoring_case(h, HEADER) || equal_ignoring_case(h, "REGEDIT4");
}

// A key line (`[...]`, blanks around it) of the program's key: any case,
// `HKCU` for `HKEY_CURRENT_USER`; a `[-...]` line deletes a key, and is
// not ours.
bool is_our_key(const std::string& trimmed) {
  if (trimmed.size() < 2 || trimmed.back() != ']') return false;
  const std::string inside = trimmed.substr(1, trimmed.size() - 2);
  static const std::string path = "\\Software\\Vantoril\\murel";
  return equal_ignoring_case(inside, std::string("HKEY_CURRENT_USER") + path) ||
         equal_ignoring_case(inside, std::string("HKCU") + path);
}

// Makes `path` and the folders above it that are missing, each with mode
// 0755 less the umask, as mkdir(path, 0755) does; false (with the reason)
// when it cannot be made or is not a folder (also through a link).
bool make_folders(const std::string& path, std::string& why) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (path.empty()) return false;
  if (fs::is_directory(path, ec)) return true;
  // create_directories asks for 0777: the umask takes away what 0755 would.
  const mode_t mask = ::umask(0);
  ::umask(mask | 022);
  fs::create_directories(path, ec);
  ::umask(mask);
  std::error_code again;
  if (fs::is_directory(path, again)) return true;
  why = ec ? ec.message() : "it is not a folder";
  return false;
}

bool make_folders(const std::string& path) {
  std::string why;
  return make_folders(path, why);
}

// An empty HOME counts as unset and the password database is asked instead. The result is empty
// when neither names a folder, which folder_for passes on.
std::string user_home() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  const passwd* pw = ::getpwuid(::getuid());
  if (pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] != '\0') return pw->pw_dir;
  return "";
}

// The shifts bind tighter than the |. U+20AC, for instance, takes the three-byte branch: 0xE0 | 2,
// 0x80 | 0x02, 0x80 | 0x2C, which is E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// UTF-16 of either byte order to UTF-8; false on an odd length or a lone
// surrogate.
bool utf16_to_utf8(const std::string& in, std::size_t from, bool big_endian, std::string& out) {
  if ((in.size() - from) % 2 != 0) return false;
  auto unit = [&](std::size_t at) {
    const auto a = static_cast<unsigned char>(in[at]), b = static_cast<unsigned char>(in[at + 1]);
    return static_cast<std::uint32_t>(big_endian ? a << 8 | b : b << 8 | a);
  };
  out.clear();
  out.reserve(in.size() / 2);
  for (std::size_t i = from; i < in.size(); i += 2) {
    std::uint32_t u = unit(i);
    if (u >= 0xDC00 && u <= 0xDFFF) return false;
    if (u >= 0xD800 && u <= 0xDBFF) {
      // i + 3 is the last byte of the second unit, so a high surrogate at the very end of the text
      // fails here instead of being read past the end.
      if (i + 3 >= in.size()) return false;
      const std::uint32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    append_utf8(out, u);
  }
  return true;
}

// UTF-8 to UTF-16 of either byte order; a byte that is not part of a
// well-formed sequence stands for itself (U+0080..U+00FF), as a name read
// from a UTF-8 file may hold any byte.
std::string utf8_to_utf16(const std::string& in, bool big_endian) {
  std::string out;
  // Two bytes for each input byte plus the mark is the upper bound, reached by plain ASCII; longer
  // sequences need no more than that.
  out.reserve(in.size() * 2 + 2);
  auto put = [&](std::uint32_t u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  };
  put(0xFEFF);
  for (std::size_t i = 0; i < in.size();) {
    const auto c = static_cast<unsigned char>(in[i]);
    std::uint32_t cp = c;
    std::size_t length = 1;
    // Other bytes from 0x80 up cannot lead a sequence: 80 to BF continue one, C0 and C1 could only
    // begin an overlong form, and F5 and up would exceed U+10FFFF.
    if (c >= 0xC2 && c <= 0xF4) {
      const std::size_t need = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      bool ok = i + need <= in.size();
      // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for two, three or
      // four bytes.
      cp = c & (0x7F >> need);
      for (std::size_t k = 1; ok && k < need; ++k) {
        const auto d = static_cast<unsigned char>(in[i + k]);
        ok = (d & 0xC0) == 0x80;
        cp = cp << 6 | (d & 0x3F);
      }
      // Overlong forms, surrogates and values past U+10FFFF fail here too. Then only the lead byte
      // is consumed and the bytes after it are looked at afresh: E9 followed by "a" gives U+00E9
      // and then "a".
      if (ok &&
          cp >= (need == 2   ? 0x80u
                 : need == 3 ? 0x800u
                             : 0x10000u) &&
          cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
        length = need;
      } else {
        cp = c;
      }
    }
    if (cp >= 0x10000) {
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
    i += length;
  }
  return out;
}

// The text of a file's bytes, and how it is written; false when it cannot
// be a text of ours at all.
bool decode(const std::string& bytes, std::string& text, SettingsStore::Form& form) {
  static const std::string bom = "\xEF\xBB\xBF";
  form = {};
  // compare on a text shorter than the mark just reports a difference, so short and empty files
  // need no length check of their own.
  if (bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0) {
    const bool big = bytes[0] == '\xFE';
    form.encoding = big ? SettingsStore::Encoding::utf16be : SettingsStore::Encoding::utf16le;
    if (!utf16_to_utf8(bytes, 2, big, text)) return false;
  } else if (bytes.compare(0, 3, bom) == 0) {
    form.encoding = SettingsStore::Encoding::utf8_bom;
    text = bytes.substr(3);
  } else {
    // Without a mark the form keeps its default encoding, and the bytes are taken as they are,
    // with no check that they are UTF-8.
    text = bytes;
  }
  // A second mark is a file that was converted twice over.
  if (text.compare(0, 3, bom) == 0) return false;
  // The first line break decides for the whole file: parse accepts a mixture, but a save writes
  // this one throughout.
  const std::size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) {
    form.eol = text.compare(end, 2, "\r\n") == 0 ? "\r\n" : text[end] == '\r' ? "\r" : "\n";
  }
  return true;
}

// The inverse of decode. The UTF-16 cases add no mark here because utf8_to_utf16 puts it in
// itself.
std::string encode(const std::string& text, const SettingsStore::Form& form) {
  switch (form.encoding) {
    case SettingsStore::Encoding::utf8_bom: return "\xEF\xBB\xBF" + text;
    case SettingsStore::Encoding::utf16le: return utf8_to_utf16(text, false);
    case SettingsStore::Encoding::utf16be: return utf8_to_utf16(text, true);
    default: return text;
  }
}

// Where a save writes: `path`, or the file a symbolic link there leads to
// (followed link by link; a link to nothing yet leads to the file it names).
std::string resolve_links(std::string path) {
  namespace fs = std::filesystem;
  for (int hop = 0; hop < 16; ++hop) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    const fs::path target = fs::read_symlink(path, ec);
    if (ec || target.empty()) return path;
    path =
        target.is_absolute() ? target.string() : (fs::path(path).parent_path() / target).string();
  }
  return path;
}

// The folder and the name of a file's path.
std::pair<std::string, std::string> split_path(const std::string& path) {
  const std::filesystem::path p(path);
  const std::string folder = p.parent_path().string();
  return {folder.empty() ? "." : folder, p.filename().string()};
}

// A save's temporary file is its target's name, TEMP_MARK and mkstemp's six
// letters and digits ("murel.reg.new-Ab3xYz"): a mark no name of the user's
// own ("murel.reg.backup") carries, so the sweep below never takes one.
constexpr char TEMP_MARK[] = ".new-";

bool is_temp_suffix(const char* s) {
  // mkstemp's six letters and digits, as in "murel.reg.Ab3xYz".
  for (int i = 0; i < 6; ++i) {
    // A shorter suffix stops the loop at its terminating zero, which is no letter or digit, so
    // nothing past the end is read.
    const char c = s[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return s[6] == '\0';
}

// Temporary files `<name>.new-XXXXXX` that a save killed before its rename left
// in `folder`; only called under the lock, when no other save is running.
void remove_stale_temporaries(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const std::string prefix = name + TEMP_MARK;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    if (!is_temp_suffix(entry->d_name + prefix.size())) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
      continue;
    }
    ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace

// write may take only part of the data, so the loop continues from where it stopped. On false,
// part of the text may already be in the file.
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

// ---- The lock -------------------------------------------------------------

namespace {

// Set once a lock of this run waited its whole time in vain.
bool g_waited_out = false;
bool g_said_lock = false;

void say_lock_missed(const std::string& path, const char* why) {
  if (g_said_lock) return;
  g_said_lock = true;
  std::fprintf(stderr, "murel: cannot take the lock %s (%s); saving without it\n", path.c_str(),
               why);
}

bool same_file(int fd, const std::string& path) {
  struct stat by_fd {};
  struct stat by_name {};
  return ::fstat(fd, &by_fd) == 0 && ::lstat(path.c_str(), &by_name) == 0 &&
         by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino;
}

// Puts a file of our own where a link stands: a new empty file renamed
// over the name, so the link is gone whatever it led to.
bool replace_link(const std::string& path) {
  std::string temp = path + TEMP_MARK + "XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  ::close(fd);
  if (::rename(temp.c_str(), path.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

}  // namespace

std::string StoreLock::folder_of(const std::string& store_folder) {
  if (store_folder.empty()) return "";
  return split_path(resolve_links(store_folder + "/" + SettingsStore::FILE_NAME)).first;
}

void StoreLock::forget_waits() {
  g_waited_out = false;
  g_said_lock = false;
}

StoreLock::StoreLock(const std::string& folder, int timeout_ms) {
  if (folder.empty()) return;
  path_ = folder_of(folder) + "/" + FILE_NAME;
  if (g_waited_out) timeout_ms = 0;
  int waited = 0;
  // Each turn either takes the lock, waits for it, or finds the name
  // changed under it and looks again; a name that keeps changing is given
  // up after a while.
  for (int turn = 0; turn < 64; ++turn) {
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      if (!replace_link(path_)) return;  // a folder that cannot be written
      continue;
    }
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0 && errno == ELOOP) continue;  // a link came meanwhile
    if (fd < 0 && errno != EISDIR) {
      fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    }
    if (fd < 0) {
      if (errno == ELOOP) continue;
      if (errno == EISDIR) say_lock_missed(path_, "a folder stands in its place");
      return;  // no lock file can be had here (a read-only folder)
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      say_lock_missed(path_, "it is not a file");
      return;
    }
    bool locked = false;
    for (;;) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        locked = true;
        break;
      }
      if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= timeout_ms) break;
      const timespec pause{0, 10 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
      waited += 10;
    }
    if (!locked) {
      ::close(fd);
      if (timeout_ms > 0) {
        g_waited_out = true;
        say_lock_missed(path_, "another copy of murel holds it");
      }
      return;
    }
    if (same_file(fd, path_)) {
      fd_ = fd;
      return;
    }
    ::close(fd);  // the name leads elsewhere now: that file is the lock
  }
}

// The lock file itself stays. Removing it could let one process lock the removed file while
// another locks a new one of the same name.
StoreLock::~StoreLock() {
  if (fd_ >= 0) ::close(fd_);  // closing lets go of the lock
}

bool StoreLock::held() const { return fd_ >= 0 && same_file(fd_, path_); }

// The given folder wins, then XDG_CONFIG_HOME, then .config in the home folder. An empty result
// means there is no place for a file: load then reports it missing and create fails.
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

// Such a store never touches the disk: open_read returns false, create succeeds, and save reports
// success without writing.
SettingsStore SettingsStore::in_memory() {
  SettingsStore store("");
  store.memory_ = true;
  return store;
}

std::string SettingsStore::file_path() const { return folder_ + "/" + FILE_NAME; }

std::string SettingsStore::format(const Values& values, const Form& form) {
  const std::string& eol = form.eol;
  std::string text = std::string(HEADER) + eol + eol + KEY_LINE + eol;
  for (const auto& [name, value] : values) {
    text += '"';
    for (char c : name) {
      if (c == '\\' || c == '"') text += '\\';
      text += c;
    }
    char data[32];
    // Lowest byte first, as parse_data expects: 300 is written as 2c,01,00,00.
    std::snprintf(data, sizeof data, "\"=hex:%02x,%02x,%02x,%02x", value & 0xFF,
                  (value >> 8) & 0xFF, (value >> 16) & 0xFF, value >> 24);
    text += data;
    text += eol;
  }
  return encode(text, form);
}

namespace {

// The physical lines of a text: [begin, end) and the start of the next.
struct LineCursor {
  const std::string& text;
  std::size_t start = 0;

  bool next(std::size_t& begin, std::size_t& end, std::size_t& after) {
    if (start > text.size()) return false;
    begin = start;
    end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    after = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    start = after;
    return true;
  }
};

bool scan(const std::string& bytes, SettingsStore::Values& out, SettingsStore::Form& form,
          bool& damaged, SettingsStore::Layout* layout) {
  out.clear();
  damaged = false;
  std::string decoded;
  std::string& text = layout != nullptr ? layout->text : decoded;
  if (layout != nullptr) *layout = {};
  if (!decode(bytes, text, form)) return false;
  struct Seen {
    std::size_t index;  // in `found`
    bool believed;
  };
  SettingsStore::Values found;
  std::unordered_map<std::string, Seen> seen;  // by the name in lower case
  bool in_key = false;
  int sections = 0;  // of our key, so far
  LineCursor lines{text};
  std::size_t begin = 0, end = 0, after = 0;
  if (!lines.next(begin, end, after) || !is_header(text.substr(begin, end - begin))) {
    return false;  // not an export: nothing in it is ours
  }
  while (lines.next(begin, end, after)) {
    const std::string line = text.substr(begin, end - begin);
    const std::string trimmed = trim(line);
    if (!trimmed.empty() && trimmed[0] == '[') {
      in_key = is_our_key(trimmed);
      if (in_key) ++sections;
    }
    // The first section of the key ends after its last line that is not
    // blank: missing values are added there.
    if (layout != nullptr && in_key && sections == 1 && !trimmed.empty()) {
      layout->section_end = std::min(after, text.size());
      layout->needs_eol = end == text.size();
    }
    if (!in_key || (!trimmed.empty() && trimmed[0] == '[')) continue;
    std::string name;
    std::size_t name_end = 0;
    if (!parse_name(line, name, name_end)) continue;  // no value named: nothing to spoil
    SettingsStore::ValueLine where;
    where.name = lower(name);
    where.begin = begin;
    std::string data = trim_end(line.substr(name_end));
    // A value wrapped over lines: each ends in a backslash, and the next
    // one's leading blanks are the export's indent.
    while (!data.empty() && data.back() == '\\') {
      data.pop_back();
      if (!lines.next(begin, end, after)) {
        // Cut off at the end of the file: a line added after it must not
        // be taken for its continuation.
        if (layout != nullptr) layout->dangling = true;
        break;
      }
      data += trim(text.substr(begin, end - begin));
    }
    where.next = std::min(after, text.size());
    where.eol = text.substr(end, where.next - end);
    if (layout != nullptr && sections == 1) {
      layout->section_end = where.next;
      layout->needs_eol = end == text.size();
    }
    const bool deleted = data == "=-";  // the value removed: nothing to read
    std::uint32_t value = 0;
    const bool good = !deleted && data.size() > 1 && data[0] == '=' &&
                      parse_value(data.substr(1), value, where.form);
    where.readable = good || deleted;
    where.value = value;
    if (layout != nullptr) layout->lines.push_back(std::move(where));
    if (deleted) continue;
    auto [it, fresh] = seen.try_emplace(lower(name), Seen{found.size(), good});
    if (fresh) {
      found.emplace_back(name, value);
      continue;
    }
    // Given again: the same bytes are that value; anything else leaves it
    // ambiguous, so neither line is believed.
    Seen& s = it->second;
    if (!good || !s.believed || found[s.index].second != value) s.believed = false;
  }
  for (const auto& [key, s] : seen) {
    if (!s.believed) found[s.index].first.clear();
    damaged = damaged || !s.believed;
  }
  for (auto& entry : found) {
    if (!entry.first.empty()) out.push_back(std::move(entry));
  }
  return true;
}

}  // namespace

bool SettingsStore::parse(const std::string& bytes, Values& out, Form& form, bool& damaged) {
  return scan(bytes, out, form, damaged, nullptr);
}

namespace {

// A value name as an export writes it: quoted, with \\ and \" escapes.
std::string quoted_name(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + '"';
}

}  // namespace

bool SettingsStore::loses_lines(const Layout& layout, const Values& values) {
  std::unordered_set<std::string> written;
  for (const auto& entry : values) written.insert(lower(entry.first));
  std::unordered_map<std::string, std::uint32_t> first;  // of each written name read
  for (const ValueLine& line : layout.lines) {
    if (written.count(line.name) == 0) continue;
    if (!line.readable) return true;
    if (line.form.empty()) continue;  // a deletion: nothing to lose
    const auto [it, fresh] = first.emplace(line.name, line.value);
    if (!fresh && it->second != line.value) return true;
  }
  return false;
}

std::string SettingsStore::edit(const Layout& layout, const Values& values, const Form& form) {
  const std::string& text = layout.text;
  std::unordered_map<std::string, std::uint32_t> wanted;
  std::unordered_map<std::string, std::string> written;  // the name as the program gives it
  for (const auto& [name, value] : values) {
    wanted.emplace(lower(name), value);
    written.emplace(lower(name), name);
  }
  std::unordered_set<std::string> present;
  for (const ValueLine& line : layout.lines) {
    if (wanted.count(line.name) != 0) present.insert(line.name);
  }
  std::string missing;
  for (const auto& [name, value] : values) {
    if (present.count(lower(name)) != 0) continue;
    missing += quoted_name(name) + "=" + value_text("", value) + form.eol;
    present.insert(lower(name));  // a name written twice is added once
  }

  std::string out;
  out.reserve(text.size() + missing.size() + 64);
  std::size_t pos = 0;
  bool added = layout.section_end == std::string::npos;
  auto add_missing = [&] {
    if (layout.needs_eol && !missing.empty()) out += form.eol;
    if (layout.needs_eol && layout.dangling && !missing.empty()) out += form.eol;
    out += missing;
    added = true;
  };
  std::unordered_set<std::string> done;
  for (const ValueLine& line : layout.lines) {
    const auto it = wanted.find(line.name);
    if (it == wanted.end()) continue;  // not written: left as it is
    if (!added && layout.section_end <= line.begin) {
      out.append(text, pos, layout.section_end - pos);
      pos = layout.section_end;
      add_missing();
    }
    out.append(text, pos, line.begin - pos);
    pos = line.next;
    if (!done.insert(line.name).second) continue;  // an extra copy goes
    out += quoted_name(written.at(line.name)) + "=" + value_text(line.form, it->second) + line.eol;
  }
  if (!added) {
    out.append(text, pos, layout.section_end - pos);
    pos = layout.section_end;
    add_missing();
  }
  out.append(text, pos, std::string::npos);
  if (layout.section_end == std::string::npos && !missing.empty()) {
    // No section of the key yet: one at the end, after a blank line.
    const std::string& eol = form.eol;
    if (!out.empty() && out.back() != '\n' && out.back() != '\r') out += eol;
    if (out.size() < 2 * eol.size() ||
        out.compare(out.size() - 2 * eol.size(), eol.size(), eol) != 0) {
      out += eol;
    }
    out += std::string(KEY_LINE) + eol + missing;
  }
  return out;
}

std::string SettingsStore::format(const Values& values) { return format(values, Form{}); }

SettingsStore::Values SettingsStore::parse(const std::string& bytes) {
  Values out;
  Form form;
  bool damaged = false;
  parse(bytes, out, form, damaged);
  return out;
}

SettingsStore::FileState SettingsStore::load(Values& out, Form& form, bool& damaged,
                                             std::string& why, Layout* layout,
                                             std::string* seen) const {
  out.clear();
  form = {};
  damaged = false;
  if (layout != nullptr) *layout = {};
  if (seen != nullptr) seen->clear();
  if (folder_.empty()) return FileState::missing;
  // Non-blocking, so a FIFO in place of the file cannot hang the start.
  const int fd = ::open(file_path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return FileState::missing;
    why = std::strerror(errno);
    return FileState::unreadable;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = S_ISDIR(st.st_mode) ? "a folder stands in its place" : "it is not a file";
    ::close(fd);
    return FileState::unreadable;
  }
  std::string bytes;
  char buffer[16384];
  while (bytes.size() <= MAX_FILE_SIZE) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      why = std::strerror(errno);
      ::close(fd);
      return FileState::unreadable;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (seen != nullptr) *seen = bytes;
  if (bytes.empty()) return FileState::read;
  if (bytes.size() > MAX_FILE_SIZE || !scan(bytes, out, form, damaged, layout)) {
    out.clear();
    form = {};
    if (layout != nullptr) *layout = {};
    return FileState::rejected;
  }
  return FileState::read;
}

void SettingsStore::warn_left_alone(const std::string& why) {
  if (warned_) return;
  warned_ = true;
  std::fprintf(stderr,
               "murel: cannot read the settings in %s (%s); this run keeps its settings to itself "
               "and leaves the file alone\n",
               file_path().c_str(), why.c_str());
}

void SettingsStore::warn_unsaved(const std::string& what, const std::string& why) {
  if (warned_) return;
  warned_ = true;
  std::fprintf(stderr, "murel: %s (%s); the scores of this run will not be kept\n", what.c_str(),
               why.c_str());
}

// Once, at the first open: a store whose folder cannot be made or written
// keeps nothing, and the player hears it before playing, not after.
void SettingsStore::check_folder() {
  if (checked_ || memory_) return;
  checked_ = true;
  if (folder_.empty()) {
    warn_unsaved("no folder for the settings can be found",
                 "neither HOME nor XDG_CONFIG_HOME is set");
    return;
  }
  std::error_code ec;
  std::string why;
  if (!std::filesystem::exists(folder_, ec) && !make_folders(folder_, why)) {
    warn_unsaved("cannot make the settings folder " + folder_, why);
    return;
  }
  if (!std::filesystem::is_directory(folder_, ec)) return;  // said when it is read
  const std::string target = resolve_links(file_path());
  // A device, pipe or folder in the file's place is left alone, and said so
  // when it is read: its folder (/dev) is no concern of ours.
  using std::filesystem::file_type;
  switch (std::filesystem::status(target, ec).type()) {
    case file_type::block:
    case file_type::character:
    case file_type::fifo:
    case file_type::socket:
    case file_type::directory: return;
    default: break;
  }
  const std::string real = split_path(target).first;
  if (::access(real.c_str(), W_OK | X_OK) != 0) {
    warn_unsaved("cannot write in the settings folder " + real, std::strerror(errno));
  }
}

bool SettingsStore::open_read() {
  close();
  if (memory_) return false;  // a first run, every time
  check_folder();
  std::string why;
  bool damaged = false;
  const FileState state = load(values_, form_, damaged, why, nullptr, nullptr);
  if (state == FileState::unreadable) {
    hands_off_ = true;
    warn_left_alone(why);
  }
  if (state == FileState::missing || state == FileState::unreadable) return false;
  mode_ = Mode::reading;
  return true;
}

bool SettingsStore::create() {
  close();
  moved_on_ = false;
  if (memory_) {
    mode_ = Mode::writing;
    return true;
  }
  check_folder();
  if (hands_off_ || !make_folders(folder_)) return false;
  lock_ = std::make_unique<StoreLock>(folder_);
  std::string why;
  bool damaged = false;
  const FileState state = load(kept_, form_, damaged, why, &layout_, &seen_);
  if (state == FileState::unreadable) {
    warn_left_alone(why);
    lock_.reset();
    kept_.clear();
    return false;
  }
  kept_text_ = state == FileState::read && !seen_.empty();
  // A damaged line is kept aside only when the save rewrites it (save()):
  // the lines it leaves as they are stay in the new file.
  aside_ = state == FileState::rejected;
  mode_ = Mode::writing;
  return true;
}

// values_ is searched first, so a value written in this session hides the kept one of the same
// name.
bool SettingsStore::read(const std::string& name, std::uint32_t& value) const {
  if (mode_ == Mode::closed) return false;
  for (const Values* list : {&values_, &kept_}) {
    for (const auto& [n, v] : *list) {
      if (equal_ignoring_case(n, name)) {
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
  // A repeated write replaces the value but keeps the spelling of the first, so values_ holds no
  // name twice.
  for (auto& [n, v] : values_) {
    if (equal_ignoring_case(n, name)) {
      v = value;
      return true;
    }
  }
  values_.emplace_back(name, value);
  return true;
}

void SettingsStore::keep_aside() {
  if (mode_ == Mode::writing) aside_ = true;
}

bool SettingsStore::close() {
  bool ok = true;
  if (mode_ == Mode::writing) ok = save();
  mode_ = Mode::closed;
  values_.clear();
  kept_.clear();
  layout_ = {};
  seen_.clear();
  kept_text_ = false;
  aside_ = false;
  lock_.reset();
  return ok;
}

namespace {

// The bytes of a regular file up to `limit` (one more when it is longer);
// false when it cannot be read. A missing file reads as no bytes.
bool read_up_to(const std::string& path, std::size_t limit, std::string& out) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buffer[16384];
  while (ok && out.size() <= limit) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ok;
}

// Keeps `target` as `aside`, the earlier ones moving on to .1 and .2 (the
// oldest dropped); the file stays whole under its own name until the
// save's rename. False when it cannot be kept.
bool keep_as_bad(const std::string& target, const std::string& aside) {
  // The same bytes kept a moment ago (by a save that then failed) are kept
  // once.
  std::string now, kept;
  if (read_up_to(target, SettingsStore::MAX_FILE_SIZE, now) && !now.empty() &&
      now.size() <= SettingsStore::MAX_FILE_SIZE &&
      read_up_to(aside, SettingsStore::MAX_FILE_SIZE, kept) && kept == now) {
    return true;
  }
  ::rename((aside + ".1").c_str(), (aside + ".2").c_str());
  ::rename(aside.c_str(), (aside + ".1").c_str());
  return ::link(target.c_str(), aside.c_str()) == 0 || ::rename(target.c_str(), aside.c_str()) == 0;
}

}  // namespace

bool SettingsStore::save() {
  if (memory_) return true;
  std::string text;
  if (kept_text_) {
    if (loses_lines(layout_, values_)) aside_ = true;
    text = encode(edit(layout_, values_, form_), form_);
    // Kept bytes near the size limit can grow past it, and the next load
    // would then believe nothing, the values just written included: the
    // file is kept aside, and only the values are written, those read and
    // not written again included.
    if (text.size() > MAX_FILE_SIZE) {
      aside_ = true;
      text.clear();
    }
  }
  if (text.empty()) {
    Values all = values_;
    for (const auto& entry : kept_) {
      bool written = false;
      for (const auto& [n, v] : values_) written = written || equal_ignoring_case(n, entry.first);
      if (!written) all.push_back(entry);
    }
    text = format(all, form_);
    if (text.size() > MAX_FILE_SIZE) text = format(values_, form_);
    if (text.size() > MAX_FILE_SIZE) text = format(values_);
  }

  const std::string target = resolve_links(file_path());
  const auto [folder, name] = split_path(target);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  if (aside_ && exists && old.st_size > 0) {
    const std::string aside = target + ASIDE_SUFFIX;
    if (!keep_as_bad(target, aside)) {
      warn_unsaved("cannot keep the damaged settings in " + target + " as " + aside,
                   std::strerror(errno));
      return false;  // it cannot be kept: it is not replaced either
    }
    std::fprintf(stderr, "murel: the settings in %s could not be used; kept them as %s\n",
                 target.c_str(), aside.c_str());
  }
  const bool locked = lock_ != nullptr && lock_->held();
  if (locked) {
    remove_stale_temporaries(folder, name);
    remove_stale_temporaries(folder, StoreLock::FILE_NAME);
  }

  // A unique name, so two runs saving at once each rename a whole file.
  std::string temp = target + TEMP_MARK + "XXXXXX";
  const int fd = ::mkstemp(temp.data());  // the user's own file: 0600
  if (fd < 0) {
    warn_unsaved("cannot save the settings in " + target, std::strerror(errno));
    return false;
  }
  int error = 0;
  auto step = [&error](bool done) {
    if (!done && error == 0) error = errno;
    return done;
  };
  bool ok = step(write_all(fd, text));
  if (ok && exists) ok = step(::fchmod(fd, old.st_mode & 07777) == 0);
  ok = ok && step(::fsync(fd) == 0);
  ok = step(::close(fd) == 0) && ok;
  // Without the lock, another copy may have saved since create() read the
  // file: the rename would lose what it saved, so the caller merges again.
  std::string now;
  if (ok && !locked && merges_left_ > 0 &&
      !(read_up_to(file_path(), MAX_FILE_SIZE, now) && now == seen_)) {
    --merges_left_;
    moved_on_ = true;
    ::unlink(temp.c_str());
    return false;
  }
  if (ok) ok = step(::rename(temp.c_str(), target.c_str()) == 0);
  if (!ok) {
    warn_unsaved("cannot save the settings in " + target, std::strerror(error));
    ::unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable; the file is whole either way.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace murel
