// The settings store on any file: the parser, then the game's own load and
// save through the headless backend over a real file.
//
// - parse gives unique, non-empty names that format and parse back to the
//   same values;
// - load_settings does exactly what the failure table says for the values
//   the parser found (run count, options, table kept or emptied), and
//   leaves every name terminated within its 32 bytes;
// - the save that follows writes all 162 values, keeps every other value
//   the file could be read for, a second save changes no byte, and the
//   next load takes it whole.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "platform/settings_store.h"
#include "program.h"

namespace murel::fuzz {
namespace {

using Values = std::map<std::string, std::uint32_t>;

std::string store_folder() {
  static const std::string folder = [] {
    struct stat st {};
    const char* base = ::stat("/dev/shm", &st) == 0 && ::access("/dev/shm", W_OK) == 0
                           ? "/dev/shm"
                           : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    return std::string(base) + "/murel-fuzz-store-" + std::to_string(::getpid());
  }();
  return folder;
}

Platform& store_backend() {
  static std::unique_ptr<Platform> p = [] {
    BackendOptions cmd;
    cmd.config_dir = store_folder();
    std::string error;
    auto made = make_headless_platform(cmd, error);
    if (!made) {
      std::fprintf(stderr, "cannot make the headless backend: %s\n", error.c_str());
      std::abort();
    }
    ::mkdir(store_folder().c_str(), 0755);
    std::atexit([] {
      for (const char* name : {"/murel.reg", "/murel.reg.bad", "/murel.reg.bad.1",
                               "/murel.reg.bad.2", "/murel.reg.lock"}) {
        std::remove((store_folder() + name).c_str());
      }
      ::rmdir(store_folder().c_str());
    });
    return made;
  }();
  return *p;
}

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The readable values, by name in lower case: names match without regard
// to case, so no two may differ only in it.
Values parsed(const std::string& text) {
  Values found;
  for (const auto& [name, value] : SettingsStore::parse(text)) {
    MUREL_FUZZ_CHECK(!name.empty(), 0);
    for (char c : name) MUREL_FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, c);
    MUREL_FUZZ_CHECK(found.emplace(lower(name), value).second, 0);
  }
  return found;
}

std::string value_name(bool name_part, int entry, int k) {
  char name[16];
  std::snprintf(name, sizeof name, name_part ? "p%02d_ndata%d" : "p%02d_data%d", entry, k);
  return name;
}

// What the table of outcomes says a start makes of these values.
struct Expected {
  int result = 0;
  std::int32_t exec = 1;
  std::uint32_t options = OPT_DEFAULT;
  bool table_kept = false;
};

Expected expected_from(const Values& v) {
  Expected e;
  const auto exec = v.find("exec_count");
  if (exec == v.end()) return e;
  e.exec = static_cast<std::int32_t>(exec->second + 1);
  const auto opts = v.find("options");
  if (opts == v.end()) return e;
  e.options = opts->second;
  for (int entry = 0; entry < HIGH_SCORES; ++entry) {
    std::uint32_t x = CRC_SEED;
    PlayerRecord r{};
    for (int k = 0; k < 16; ++k) {
      const auto it = v.find(value_name(k < 8, entry, k % 8));
      if (it == v.end()) return e;
      x ^= it->second;
      if (k < 8) set_name_word(r, k, it->second);
    }
    if (x != 0 || std::memchr(r.name, 0, NAME_SIZE) == nullptr) return e;
  }
  e.result = 1;
  e.table_kept = true;
  return e;
}

void write_store(const std::string& text) {
  std::ofstream(store_folder() + "/murel.reg", std::ios::binary | std::ios::trunc) << text;
}

std::string read_store() {
  std::ifstream in(store_folder() + "/murel.reg", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool entry_is_empty(const PlayerRecord& r) {
  static const PlayerRecord empty = [] {
    PlayerRecord e{};
    e.crc = CRC_SEED;
    return e;
  }();
  return std::memcmp(&r, &empty, sizeof r) == 0;
}

// The load as the start does it: load_settings, and reset_scores when it fails.
int start_load() {
  exec_count = 1;
  options = OPT_DEFAULT;
  for (PlayerRecord& r : high_scores) std::memset(&r, 0xA5, sizeof r);
  const int result = load_settings() ? 1 : 0;
  if (!result) reset_scores();
  return result;
}

}  // namespace
}  // namespace murel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace murel;
  using namespace murel::fuzz;
  const std::string text(reinterpret_cast<const char*>(data), size);

  const Values found = parsed(text);
  const SettingsStore::Values list = SettingsStore::parse(text);
  MUREL_FUZZ_CHECK(parsed(SettingsStore::format(list)) == found, 0);
  // Written in any encoding and line end a store may have, the values read
  // back the same (in UTF-16 only names that are text: bytes that are not
  // UTF-8 come only from a UTF-8 file, which stays one).
  bool text_names = true;
  for (const auto& entry : list) {
    for (char c : entry.first) text_names = text_names && static_cast<unsigned char>(c) < 0x80;
  }
  for (const auto encoding : {SettingsStore::Encoding::utf8_bom, SettingsStore::Encoding::utf16le,
                              SettingsStore::Encoding::utf16be}) {
    if (encoding != SettingsStore::Encoding::utf8_bom && !text_names) continue;
    for (const char* eol : {"\r\n", "\r"}) {
      SettingsStore::Form form;
      form.encoding = encoding;
      form.eol = eol;
      MUREL_FUZZ_CHECK(parsed(SettingsStore::format(list, form)) == found, 0);
    }
  }

  g_platform = &store_backend();
  write_store(text);
  // A file too large to be ours is not read at all.
  const bool believed = size <= SettingsStore::MAX_FILE_SIZE;
  const Values readable = believed ? found : Values{};
  const Expected e = expected_from(readable);
  MUREL_FUZZ_CHECK(start_load() == e.result, e.result);
  MUREL_FUZZ_CHECK(exec_count == e.exec, exec_count);
  MUREL_FUZZ_CHECK(options == e.options, options);
  for (int i = 0; i < HIGH_SCORES; ++i) {
    const PlayerRecord& r = high_scores[i];
    MUREL_FUZZ_CHECK(std::memchr(r.name, 0, NAME_SIZE) != nullptr, i);
    if (!e.table_kept) {
      MUREL_FUZZ_CHECK(entry_is_empty(r), i);
      continue;
    }
    for (int k = 0; k < 8; ++k) {
      MUREL_FUZZ_CHECK(name_word(r, k) == readable.at(value_name(true, i, k)), k);
      MUREL_FUZZ_CHECK(
          record_stat(const_cast<PlayerRecord&>(r), k) == readable.at(value_name(false, i, k)), k);
    }
  }
  MUREL_FUZZ_CHECK(std::strcmp(current_record.name, "anonymous") == 0, 0);

  // The save writes the 162 values and keeps the rest of what was readable.
  PlayerRecord loaded[HIGH_SCORES];
  std::memcpy(loaded, high_scores, sizeof loaded);
  const std::int32_t loaded_exec = exec_count;
  const std::uint32_t loaded_options = options;
  save_settings();
  const Values saved = parsed(read_store());
  MUREL_FUZZ_CHECK(saved.count("exec_count") == 1 && saved.count("options") == 1, 0);
  MUREL_FUZZ_CHECK(saved.at("exec_count") == static_cast<std::uint32_t>(loaded_exec), 0);
  MUREL_FUZZ_CHECK(saved.at("options") == loaded_options, 0);
  std::set<std::string> ours = {"exec_count", "options"};
  for (int i = 0; i < HIGH_SCORES; ++i) {
    for (int k = 0; k < 8; ++k) {
      MUREL_FUZZ_CHECK(saved.count(value_name(true, i, k)) == 1, i);
      MUREL_FUZZ_CHECK(saved.count(value_name(false, i, k)) == 1, i);
      MUREL_FUZZ_CHECK(saved.at(value_name(true, i, k)) == name_word(loaded[i], k), i);
      MUREL_FUZZ_CHECK(saved.at(value_name(false, i, k)) == record_stat(loaded[i], k), i);
      ours.insert(value_name(true, i, k));
      ours.insert(value_name(false, i, k));
    }
  }
  for (const auto& [name, value] : readable) {
    if (ours.count(lower(name)) != 0) continue;
    const auto it = saved.find(name);
    MUREL_FUZZ_CHECK(it != saved.end() && it->second == value, 0);
  }

  // A save of what the store already holds changes no byte of it.
  const std::string once = read_store();
  save_settings();
  MUREL_FUZZ_CHECK(read_store() == once, 0);

  // And the next start takes it whole.
  MUREL_FUZZ_CHECK(start_load() == 1, 0);
  MUREL_FUZZ_CHECK(exec_count == loaded_exec + 1, exec_count);
  MUREL_FUZZ_CHECK(options == loaded_options, options);
  MUREL_FUZZ_CHECK(std::memcmp(loaded, high_scores, sizeof loaded) == 0, 0);
  return 0;
}
