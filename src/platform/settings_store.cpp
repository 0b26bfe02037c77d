/*
 * Keeps named 32-bit values in a registry-export text file and reads them back in whichever
 * encoding and line end the file has. A session starts with open_read, which loads the file into
 * values_, or with create, which takes the lock and loads the file into kept_; read and write then
 * work on these lists in memory. Nothing written reaches the disk before close, which calls save
 * to merge both lists. Loading passes through decode and parse, saving through format and encode,
 * and form_ carries the encoding and line end from one to the other. The new text goes to a
 * temporary file that is renamed over the old one, so a reader never meets a half-written file.
 */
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
#include <unordered_map>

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

// "=hex:aa,bb,cc,dd" exactly, the bytes of a little-endian word.
bool parse_data(const std::string& line, std::size_t pos, std::uint32_t& value) {
  static const std::string prefix = "=hex:";
  if (!equal_ignoring_case(line.substr(pos, prefix.size()), prefix)) return false;
  pos += prefix.size();
  // Four pairs of digits and three commas make 11 characters. The check also keeps the indexing
  // below inside the line.
  if (line.size() - pos != 11) return false;
  value = 0;
  for (int k = 0; k < 4; ++k) {
    const std::size_t at = pos + 3 * static_cast<std::size_t>(k);
    const int hi = hex_digit(line[at]);
    const int lo = hex_digit(line[at + 1]);
    if (hi < 0 || lo < 0) return false;
    if (k < 3 && line[at + 2] != ',') return false;
    // The first byte is the lowest: "2c,01,00,00" gives 0x2c + (0x01 << 8) = 44 + 256 = 300.
    value |= static_cast<std::uint32_t>(hi * 16 + lo) << (8 * k);
  }
  return true;
}

// Creates each missing folder from the top down: "/a/b" tries "/a", then "/a/b". Starting at index
// 1 steps over the leading slash, and a doubled or trailing slash just meets a folder that is
// already there.
bool make_folders(const std::string& path) {
  if (path.empty()) return false;
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    const std::string part = path.substr(0, i);
    if (::mkdir(part.c_str(), 0755) == 0) continue;
    if (errno != EEXIST) return false;
    // EEXIST is also what a plain file in the way gives. stat follows links, so a symbolic link to
    // a folder is accepted.
    struct stat st {};
    if (::stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  }
  return true;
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

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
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
  // The limit on hops ends the walk when links lead in a circle.
  for (int hop = 0; hop < 16; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    // readlink cuts a long target short without saying so, so a completely filled buffer counts as
    // a failure.
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return path;
    target.resize(static_cast<std::size_t>(n));
    // A relative target counts from the folder of the link, not from the working directory: "/a/b"
    // leading to "c" becomes "/a/c".
    if (target[0] != '/') {
      const std::size_t slash = path.rfind('/');
      target =
          (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/" + target;
    }
    path = target;
  }
  return path;
}

// Both parts stay usable on their own: "x" gives "." and "x", and "/x" gives "/" and "x".
std::pair<std::string, std::string> split_path(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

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

// Temporary files `<name>.XXXXXX` that a save killed before its rename left
// in `folder`; only called under the lock, when no other save is running.
void remove_stale_temporaries(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const std::string prefix = name + ".";
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    if (!is_temp_suffix(entry->d_name + prefix.size())) continue;
    // Only regular files are removed; a link or folder that happens to have a matching name stays.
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

StoreLock::StoreLock(const std::string& folder, int timeout_ms) {
  // The constructor reports no error: when it gives up, fd_ keeps its initial value, and held() is
  // what save asks.
  if (folder.empty()) return;
  const std::string path = folder + "/" + FILE_NAME;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // flock does not need write access, so a lock file that may only be read can still be locked.
  if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  // Tries every 10 ms and counts the pauses, not the clock. A timeout of 25 allows four tries, at
  // 0, 10, 20 and 30; a timeout of 0 allows one.
  for (int waited = 0;; waited += 10) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fd_ = fd;
      return;
    }
    if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= timeout_ms) break;
    const timespec pause{0, 10 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  ::close(fd);
}

// The lock file itself stays. Removing it could let one process lock the removed file while
// another locks a new one of the same name.
StoreLock::~StoreLock() {
  if (fd_ >= 0) ::close(fd_);  // closing lets go of the lock
}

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

// False means the file as a whole is not usable, and `out` is then empty. `damaged` is for a file
// that is accepted but had to lose some values: bad data, or one name given with different values.
bool SettingsStore::parse(const std::string& bytes, Values& out, Form& form, bool& damaged) {
  out.clear();
  damaged = false;
  std::string text;
  if (!decode(bytes, text, form)) return false;
  struct Seen {
    std::size_t index;  // in `found`
    bool believed;
  };
  Values found;
  std::unordered_map<std::string, Seen> seen;  // by the name in lower case
  bool in_key = false;
  std::size_t start = 0;
  // The <= gives even an empty text one line, which then fails the header check. At the end of the
  // text `start` becomes size + 1 and ends the loop.
  for (bool first = true; start <= text.size(); first = false) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    if (first) {
      if (line != HEADER) return false;  // not an export: nothing in it is ours
      continue;
    }
    if (!line.empty() && line[0] == '[') {
      // Lines under other keys are passed over without counting as damage, and a save does not
      // write them back. The key may appear more than once; its values are gathered into one list.
      in_key = equal_ignoring_case(line, KEY_LINE);
      continue;
    }
    if (!in_key) continue;
    std::string name;
    std::size_t name_end = 0;
    if (!parse_name(line, name, name_end)) continue;  // no value named: nothing to spoil
    std::uint32_t value = 0;
    const bool good = parse_data(line, name_end, value);
    // A name with bad data is recorded too, so that a later good line for it cannot pass as the
    // only one.
    auto [it, fresh] = seen.try_emplace(lower(name), Seen{found.size(), good});
    if (fresh) {
      found.emplace_back(name, value);
      continue;
    }
    // Given again: the same bytes are that value; anything else leaves it
    // ambiguous, so neither line is believed.
    Seen& s = it->second;
    // "a" = 1 followed by "A" = 1 stays 1, while "A" = 2 drops the name. A third line cannot bring
    // it back, because `believed` never returns to true.
    if (!good || !s.believed || found[s.index].second != value) s.believed = false;
  }
  for (const auto& [key, s] : seen) {
    // Entries are only marked here, as erasing one would shift the indexes that `seen` holds. The
    // loop below then collects the rest in file order.
    if (!s.believed) found[s.index].first.clear();
    damaged = damaged || !s.believed;
  }
  for (auto& entry : found) {
    if (!entry.first.empty()) out.push_back(std::move(entry));
  }
  return true;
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
                                             std::string& why) const {
  // The results are reset first, so they are empty and default on every return that brings no
  // values. `why` is set only for an unreadable file.
  out.clear();
  form = {};
  damaged = false;
  if (folder_.empty()) return FileState::missing;
  // Non-blocking, so a FIFO in place of the file cannot hang the start.
  const int fd = ::open(file_path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // Only ENOENT counts as a first run, which a later create may answer with a new file. Any
    // other error means that something may be there that must not be overwritten.
    if (errno == ENOENT) return FileState::missing;
    why = std::strerror(errno);
    return FileState::unreadable;
  }
  struct stat st {};
  // The check is made on the open descriptor, so it concerns the very file that is read below.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = S_ISDIR(st.st_mode) ? "a folder stands in its place" : "it is not a file";
    ::close(fd);
    return FileState::unreadable;
  }
  std::string bytes;
  char buffer[16384];
  // Reading stops once the limit is passed, so a huge file costs at most one buffer more than
  // MAX_FILE_SIZE in memory.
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
  // An empty file is a valid one without values; parse would reject it for its missing header.
  if (bytes.empty()) return FileState::read;
  if (bytes.size() > MAX_FILE_SIZE || !parse(bytes, out, form, damaged)) {
    out.clear();
    form = {};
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

// Closes, and so saves, a session still open. A rejected file still returns true, with no values
// to read; false is for a missing or unreadable file and for a store in memory.
bool SettingsStore::open_read() {
  close();
  if (memory_) return false;  // a first run, every time
  std::string why;
  bool damaged = false;
  const FileState state = load(values_, form_, damaged, why);
  if (state == FileState::unreadable) {
    // close does not clear this flag, so each later create on this store fails and the file stays
    // as it is.
    hands_off_ = true;
    warn_left_alone(why);
  }
  if (state == FileState::missing || state == FileState::unreadable) return false;
  mode_ = Mode::reading;
  return true;
}

bool SettingsStore::create() {
  close();
  if (memory_) {
    mode_ = Mode::writing;
    return true;
  }
  if (hands_off_ || !make_folders(folder_)) return false;
  // The lock comes after the folder, which must exist to hold the lock file, and before the load,
  // so that no other holder can save between this load and the save in close. A lock that could
  // not be had does not stop the session.
  lock_ = std::make_unique<StoreLock>(folder_);
  std::string why;
  bool damaged = false;
  // The old values go to kept_, not values_, so that save can tell them from the ones written in
  // this session.
  const FileState state = load(kept_, form_, damaged, why);
  if (state == FileState::unreadable) {
    warn_left_alone(why);
    lock_.reset();
    kept_.clear();
    return false;
  }
  aside_ = state == FileState::rejected || damaged;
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

// save must run first, as it needs the lists, aside_ and the lock. The lock goes last, after the
// rename. The session ends even when the save fails, and its values are dropped.
bool SettingsStore::close() {
  bool ok = true;
  if (mode_ == Mode::writing) ok = save();
  mode_ = Mode::closed;
  values_.clear();
  kept_.clear();
  aside_ = false;
  lock_.reset();
  return ok;
}

bool SettingsStore::save() {
  if (memory_) return true;
  Values all = values_;
  for (const auto& entry : kept_) {
    bool written = false;
    // With a = 1 and b = 2 kept and A = 5 written, the file gets A = 5 and b = 2.
    for (const auto& [n, v] : values_) written = written || equal_ignoring_case(n, entry.first);
    if (!written) all.push_back(entry);
  }
  std::string text = format(all, form_);
  // In another encoding or line end, a kept file near the size limit can
  // grow past it, and the next load would then believe nothing, the values
  // just written included: keep only those.
  if (text.size() > MAX_FILE_SIZE) text = format(values_, form_);
  // The last resort gives up the form of the old file as well: UTF-16 takes twice the room of
  // plain ASCII text.
  if (text.size() > MAX_FILE_SIZE) text = format(values_);

  // Working on the target of a link keeps the link in place; a rename onto file_path() would
  // replace it. The temporary file is made beside the target because a rename cannot cross file
  // systems.
  const std::string target = resolve_links(file_path());
  const auto [folder, name] = split_path(target);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  if (aside_ && exists && old.st_size > 0) {
    // The old file stays whole under its own name until the rename below.
    const std::string aside = target + ASIDE_SUFFIX;
    ::unlink(aside.c_str());
    // link refuses a name that exists, hence the unlink before it; only the latest file set aside
    // is kept. The rename serves where hard links are not possible, and the target's name is then
    // vacant until the new file arrives.
    if (::link(target.c_str(), aside.c_str()) != 0 &&
        ::rename(target.c_str(), aside.c_str()) != 0) {
      return false;  // it cannot be kept: it is not replaced either
    }
    std::fprintf(stderr, "murel: the settings in %s could not be used; kept them as %s\n",
                 target.c_str(), aside.c_str());
  }
  if (lock_ != nullptr && lock_->held()) remove_stale_temporaries(folder, name);

  // A unique name, so two runs saving at once each rename a whole file.
  std::string temp = target + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());  // the user's own file: 0600
  if (fd < 0) return false;
  bool ok = write_all(fd, text);
  // mkstemp made the file 0600, so the permissions of the file being replaced are carried over.
  if (ok && exists) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
  // The data must be on the disk before the rename; otherwise a crash could leave the new name on
  // an empty or partial file.
  ok = ok && ::fsync(fd) == 0;
  // close stands first in the condition so that it runs even after an earlier failure.
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable; the file is whole either way.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A failure here is ignored, as the rename has already taken effect.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace murel
