// Whole runs over hostile stores and failing saves: the start never fails
// on a store, whatever the file holds or whatever stands in its place; it
// takes what the outcome table allows, in bounded time and memory, and a
// save that cannot be made is silent and leaves the old store whole. And
// hostile desktop pictures, each refused with a message (exit 2), and the
// signals that end a run, each through the normal shutdown.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../support/store.h"
#include "game/game.h"
#include "harness.h"

namespace murel_test {
namespace {

using murel::CRC_SEED;

// ---- Stores -------------------------------------------------------------

std::string value_line(const std::string& name, std::uint32_t v, int bytes = 4) {
  std::string line = "\"" + name + "\"=hex:";
  for (int i = 0; i < bytes; ++i) {
    char b[4];
    std::snprintf(b, sizeof b, i ? ",%02x" : "%02x", (v >> (8 * (i % 4))) & 0xFF);
    line += b;
  }
  return line + "\r\n";
}

const char* const EXPORT_HEAD =
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_CURRENT_USER\\Software\\Vantoril\\murel]\r\n";

// Run count 4, options with a high bit, and two players in the table.
constexpr std::uint32_t STORED_EXEC = 4;
constexpr std::uint32_t STORED_OPTIONS = 0x10000 | 175;

std::string good_store() {
  return murel_support::make_store(
      STORED_EXEC, STORED_OPTIONS,
      {{"ace", {900, 1, 2, 3, 4, 5, 6}}, {"bee", {120, 11, 12, 13, 14, 15, 16}}});
}

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  const auto at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// A store with every `hex:` value written as the `dword:` number instead.
std::string as_dwords(const std::string& store) {
  std::string out;
  for (const std::string& line : lines_of(store)) {
    const auto at = line.find("=hex:");
    if (at == std::string::npos || line.size() < at + 16) {
      out += line + "\r\n";
      continue;
    }
    const std::string b = line.substr(at + 5);
    out += line.substr(0, at) + "=dword:" + b.substr(9, 2) + b.substr(6, 2) + b.substr(3, 2) +
           b.substr(0, 2) + "\r\n";
  }
  return out;
}

// ---- Runs with their cost -----------------------------------------------

struct Measured {
  Outcome run;
  double seconds = 0;
  long max_rss_kib = 0;
};

// Runs the binary as run_murel does, and measures it; `unprivileged` drops
// root to nobody first, since root writes anywhere. Nobody may not reach
// the build folder (a home folder of mode 0700), so that run starts a copy
// of the binary in the sandbox.
Measured run_measured(const Sandbox& box, const std::string& script, bool unprivileged = false,
                      const std::vector<std::string>& extra = {}) {
  const bool drop = unprivileged && ::geteuid() == 0;
  std::string binary = MUREL_BINARY;
  if (drop) {
    const fs::path copy = box.dir() / "murel";
    fs::copy_file(binary, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    binary = copy.string();
    fs::permissions(box.dir(), fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::add);
  }
  const fs::path script_file = box.dir() / "script.txt";
  write_file(script_file, script);
  const fs::path out_file = box.dir() / "stdout.txt", err_file = box.dir() / "stderr.txt";
  std::vector<std::string> args = {binary,  "--headless", "--config-dir", box.config().string(),
                                   "--log", "-",          "--script",     script_file.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out, 1);
    ::dup2(err, 2);
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    if (drop) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(120);
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out);
  ::close(err);
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  Measured m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.max_rss_kib = usage.ru_maxrss;
  m.run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  m.run.out = read_file(out_file);
  m.run.log = read_file(err_file);  // the event log went to standard error
  for (const std::string& line : lines_of(m.run.out)) {
    if (!line.empty() && line[0] == '{') m.run.dumps.push_back(json::parse(line));
  }
  return m;
}

void expect_table(const json& table, bool kept, const std::string& what) {
  for (int i = 0; i < 10; ++i) {
    if (kept && i < 2) {
      EXPECT_EQ(table[i]["name"], i == 0 ? "ace" : "bee") << what;
      EXPECT_EQ(table[i]["score"], i == 0 ? 900 : 120) << what;
      continue;
    }
    EXPECT_EQ(table[i]["name"], "") << what;
    EXPECT_EQ(table[i]["score"], 0) << what;
    EXPECT_EQ(table[i]["crc"], CRC_SEED) << what;
  }
}

// What a start makes of the store, and what is on disk after the run.
enum class After {
  rewritten,   // a whole store with the run counted
  aside,       // that, and the old file kept as murel.reg.bad, byte for byte
  unchanged,   // the save could not be made: the old bytes, or the same folder
  left_alone,  // the store could not be read: left as it was, and standard error says so
};

struct HostileStore {
  const char* what;
  std::function<void(const Sandbox&)> make;
  std::uint32_t exec;
  std::uint32_t options;
  bool table_kept;
  After after;
  bool unprivileged = false;
};

// A bound no honest start comes near, even under the sanitizers: the
// huge file must not be read whole, the endless one not read to its end.
constexpr double MAX_SECONDS = 30;
constexpr long MAX_RSS_KIB = 768 * 1024;

// The first bytes of a file that may be huge and sparse.
std::string head_of(const fs::path& p, std::size_t n = 4096) {
  std::ifstream in(p, std::ios::binary);
  std::string s(n, '\0');
  in.read(s.data(), static_cast<std::streamsize>(n));
  s.resize(static_cast<std::size_t>(in.gcount()));
  return s;
}

TEST(HostileStore, TheStartTakesWhatTheRulesAllowAndTheSaveIsSilent) {
  const std::string good = good_store();
  const HostileStore cases[] = {
      {"empty", [](const Sandbox& b) { write_file(b.store(), ""); }, 1, 239, false,
       After::rewritten},
      {"truncated inside a record's line",
       [&](const Sandbox& b) {
         write_file(b.store(), good.substr(0, good.find("\"p04_data3\"") + 15));
       },
       STORED_EXEC + 1, STORED_OPTIONS, false, After::aside},
      {"binary junk",
       [](const Sandbox& b) {
         std::mt19937 rng(99);
         std::string junk(64 * 1024, '\0');
         for (char& c : junk) c = static_cast<char>(rng());
         write_file(b.store(), junk);
       },
       1, 239, false, After::aside},
      {"a good store padded out to 4 GiB",
       [&](const Sandbox& b) {
         write_file(b.store(), good);
         fs::resize_file(b.store(), std::uintmax_t{4} << 30);  // sparse: no disk used
       },
       1, 239, false, After::aside},
      {"a record value five bytes long",
       [&](const Sandbox& b) {
         write_file(b.store(),
                    replaced(good, value_line("p01_data1", 11), value_line("p01_data1", 11, 5)));
       },
       STORED_EXEC + 1, STORED_OPTIONS, false, After::aside},
      {"the key line written by hand",
       [&](const Sandbox& b) {
         write_file(b.store(), replaced(good, "[HKEY_CURRENT_USER\\Software\\Vantoril\\murel]",
                                        " [hkcu\\software\\vantoril\\murel]\t"));
       },
       STORED_EXEC + 1, STORED_OPTIONS, true, After::rewritten},
      {"the REGEDIT4 header and every value a dword",
       [&](const Sandbox& b) {
         write_file(b.store(),
                    replaced(as_dwords(good), "Windows Registry Editor Version 5.00", "REGEDIT4"));
       },
       STORED_EXEC + 1, STORED_OPTIONS, true, After::rewritten},
      {"a record value wrapped over two lines",
       [&](const Sandbox& b) {
         write_file(b.store(), replaced(good, value_line("p01_data1", 11),
                                        "\"p01_data1\"=hex(3):0b,00,\\\r\n  00,00  \r\n"));
       },
       STORED_EXEC + 1, STORED_OPTIONS, true, After::rewritten},
      {"options given twice",
       [&](const Sandbox& b) { write_file(b.store(), good + value_line("options", 239)); },
       STORED_EXEC + 1, 239, false, After::aside},
      {"a folder in place of the file", [](const Sandbox& b) { fs::create_directory(b.store()); },
       1, 239, false, After::left_alone},
      {"a folder that cannot be written",
       [&](const Sandbox& b) {
         write_file(b.store(), good);
         fs::permissions(b.config(), fs::perms::owner_read | fs::perms::owner_exec |
                                         fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
       },
       STORED_EXEC + 1, STORED_OPTIONS, true, After::unchanged, true},
      {"a store that cannot be read",
       [&](const Sandbox& b) {
         write_file(b.store(), good);
         fs::permissions(b.config(), fs::perms::all);
         fs::permissions(b.store(), fs::perms::none);
       },
       1, 239, false, After::left_alone, true},
      {"a pipe in place of the file",
       [](const Sandbox& b) { ASSERT_EQ(::mkfifo(b.store().c_str(), 0644), 0); }, 1, 239, false,
       After::left_alone},
      {"a link to an endless device",
       [](const Sandbox& b) { fs::create_symlink("/dev/zero", b.store()); }, 1, 239, false,
       After::left_alone},
  };
  for (const HostileStore& c : cases) {
    Sandbox box;
    c.make(box);
    const bool plain = fs::is_regular_file(fs::symlink_status(box.store()));
    // Read only what a test can read: not a pipe, not the huge file.
    const auto size_before = plain ? fs::file_size(box.store()) : 0;
    const bool small = size_before < (1u << 20);
    // Read as the owner may, even where the case took the read right away
    // (root reads such a file anyway; a normal user must give it back).
    const fs::perms mode = fs::symlink_status(box.store()).permissions();
    if (plain) fs::permissions(box.store(), fs::perms::owner_read, fs::perm_options::add);
    const std::string before = !plain  ? std::string()
                               : small ? read_file(box.store())
                                       : head_of(box.store());
    if (plain) fs::permissions(box.store(), mode);
    const auto kind_before = fs::symlink_status(box.store()).type();
    const Measured m = run_measured(box, "dump -\n", c.unprivileged);
    fs::permissions(box.config(), fs::perms::owner_all, fs::perm_options::add);

    EXPECT_EQ(m.run.exit_code, 0) << c.what << "\n" << m.run.log;
    EXPECT_TRUE(m.run.boxes().empty()) << c.what << "\n" << m.run.log;
    EXPECT_LT(m.seconds, MAX_SECONDS) << c.what;
    EXPECT_LT(m.max_rss_kib, MAX_RSS_KIB) << c.what;
    ASSERT_EQ(m.run.dumps.size(), 1u) << c.what;
    const json& d = m.run.dumps[0];
    EXPECT_EQ(d["exec_count"], c.exec) << c.what;
    EXPECT_EQ(d["options"], c.options) << c.what;
    expect_table(d["high_scores"], c.table_kept, c.what);

    // Only the store, its lock and what was kept aside are left.
    for (const auto& entry : fs::directory_iterator(box.config())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "murel.reg" || name == "murel.reg.lock" ||
                  (c.after == After::aside && name == "murel.reg.bad"))
          << c.what << ": " << name;
    }
    const bool says_left_alone = m.run.log.find("leaves the file alone") != std::string::npos;
    EXPECT_EQ(says_left_alone, c.after == After::left_alone) << c.what << "\n" << m.run.log;
    const bool says_aside = m.run.log.find("kept them as") != std::string::npos;
    EXPECT_EQ(says_aside, c.after == After::aside) << c.what << "\n" << m.run.log;
    // A store that cannot be saved is said once, at the start.
    const auto not_kept = m.run.log.find("will not be kept");
    EXPECT_EQ(not_kept != std::string::npos, c.after == After::unchanged) << c.what << "\n"
                                                                          << m.run.log;
    if (not_kept != std::string::npos) {
      EXPECT_EQ(m.run.log.find("will not be kept", not_kept + 1), std::string::npos)
          << c.what << "\n"
          << m.run.log;
      EXPECT_LT(not_kept, m.run.log.find("cursor arrow")) << "said after the start: " << m.run.log;
    }
    if (c.after == After::unchanged || c.after == After::left_alone) {
      // Never through a link: the link to a device must not change the device.
      if (plain) fs::permissions(box.store(), fs::perms::owner_all, fs::perm_options::add);
      EXPECT_EQ(fs::symlink_status(box.store()).type(), kind_before) << c.what;
      if (plain) {
        EXPECT_TRUE(read_file(box.store()) == before) << c.what;
      }
      continue;
    }
    if (c.after == After::aside) {
      const fs::path aside = box.config() / "murel.reg.bad";
      EXPECT_EQ(fs::file_size(aside), size_before) << c.what;
      EXPECT_TRUE((small ? read_file(aside) : head_of(aside)) == before) << c.what;
    }
    // The save put a whole store in its place, which the next start takes.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(box.store()))) << c.what;
    EXPECT_LT(fs::file_size(box.store()), 16u * 1024) << c.what;
    const Outcome next = run_murel(box, "dump -\n");
    ASSERT_EQ(next.dumps.size(), 1u) << c.what;
    EXPECT_EQ(next.dumps[0]["exec_count"], c.exec + 1) << c.what;
    EXPECT_EQ(next.dumps[0]["options"], c.options) << c.what;
    EXPECT_EQ(next.dumps[0]["high_scores"], d["high_scores"]) << c.what;
    EXPECT_EQ(next.err, "") << c.what;
  }
}

// The store's own faults: whatever fails, nothing is shown, the run ends
// normally, and what the next run finds is the old store or a whole new
// one. Shutdown saves twice, so a write that fails once is made good.
TEST(HostileStore, FailedOpensAndWritesAreSilentAndLoseNothingStored) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string script;
    std::uint32_t exec_seen;  // by the run with the fault
    bool table_seen;          // the table loaded by that run
    std::uint32_t exec_next;  // by the next run
  } cases[] = {
      // The store could not be opened: a first run's values, and the file
      // is left alone since it cannot be created either.
      {"store never opens", {"--fail", "store_open"}, "", 1, false, STORED_EXEC + 1},
      {"every write fails", {"--fail", "store_write"}, "", STORED_EXEC + 1, true, STORED_EXEC + 1},
      {"the first save's first write fails",
       {},
       "fail store_write\n",
       STORED_EXEC + 1,
       true,
       STORED_EXEC + 2},
  };
  for (const auto& c : cases) {
    Sandbox box;
    write_file(box.store(), good_store());
    const Outcome run = run_murel(box, c.script + "dump -\n", c.args);
    EXPECT_EQ(run.exit_code, 0) << c.what << run.err;
    EXPECT_TRUE(run.boxes().empty()) << c.what << run.log;
    ASSERT_EQ(run.dumps.size(), 1u) << c.what;
    EXPECT_EQ(run.dumps[0]["exec_count"], c.exec_seen) << c.what;
    expect_table(run.dumps[0]["high_scores"], c.table_seen, c.what);

    const Outcome next = run_murel(box, "dump -\n");
    ASSERT_EQ(next.dumps.size(), 1u) << c.what;
    EXPECT_EQ(next.dumps[0]["exec_count"], c.exec_next) << c.what;
    EXPECT_EQ(next.dumps[0]["options"], STORED_OPTIONS) << c.what;
    expect_table(next.dumps[0]["high_scores"], true, c.what);
  }
}

// The value lines of a store, in order.
std::vector<std::string> value_lines(const std::string& store) {
  std::vector<std::string> found;
  for (const std::string& line : lines_of(store)) {
    if (!line.empty() && line[0] == '"') found.push_back(line + "\n");
  }
  return found;
}

// A start or a frame that fails after the load still writes back what was
// loaded: the run counted, the options and the table as they were.
TEST(HostileStore, AFailedStartOrFrameWritesTheLoadedSettingsBack) {
  const std::vector<std::string> start_faults = {
      "capture",        "capture_memory",    "register_class",  "create_window",
      "display_create", "cooperative_level", "primary_surface", "offscreen_surface",
      "surface_desc",   "color_model",       "surface_format",  "art_memory",
      "find_resource",  "load_resource"};
  const std::vector<std::string> frame_faults = {"lock", "unlock", "blit"};
  std::vector<std::pair<std::string, std::string>> runs;
  for (const auto& f : start_faults) runs.emplace_back(f, "");
  for (const auto& f : frame_faults) runs.emplace_back(f, "frames 3\n");
  // The store as it must be found after such a run: only the count moved.
  const std::vector<std::string> expected =
      value_lines(replaced(good_store(), value_line("exec_count", STORED_EXEC),
                           value_line("exec_count", STORED_EXEC + 1)));
  for (const auto& [fault, script] : runs) {
    Sandbox box;
    write_file(box.store(), good_store());
    const Outcome run = run_murel(box, script, {"--fail", fault});
    EXPECT_EQ(run.exit_code, 0) << fault;
    EXPECT_FALSE(run.boxes().empty()) << fault;
    EXPECT_EQ(value_lines(read_file(box.store())), expected) << fault;
  }
}

}  // namespace
}  // namespace murel_test

// ---- Hostile pictures -----------------------------------------------------

namespace murel_test {
namespace {

std::uint32_t crc32_of(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

std::string chunk(const std::string& type, const std::string& data) {
  return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc32_of(type + data));
}

// Deflate bits, least significant first; Huffman codes go in from their
// top bit.
class Bits {
 public:
  void put(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bit(value >> i & 1);
  }
  void code(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bit(value >> i & 1);
  }
  std::string take() {
    if (used_ != 0) out_ += static_cast<char>(byte_);
    return out_;
  }

 private:
  void bit(std::uint32_t b) {
    byte_ |= b << used_;
    if (++used_ == 8) {
      out_ += static_cast<char>(byte_);
      byte_ = 0;
      used_ = 0;
    }
  }
  std::string out_;
  std::uint32_t byte_ = 0;
  int used_ = 0;
};

// A black PNG of any size that stays a small file: its rows (all zero
// bytes) deflated as one literal and then runs of 258 copies, 13 bits
// each. `channels` 1 grey, 3 RGB, 4 RGBA; `depth` 8 or 16 bits.
std::string black_png(std::uint32_t width, std::uint32_t height, int channels, int depth) {
  const int colour_type = channels == 1 ? 0 : channels == 3 ? 2 : 6;
  const std::uint64_t raw =
      static_cast<std::uint64_t>(height) * (1 + std::uint64_t{width} * channels * depth / 8);
  Bits bits;
  bits.put(1, 1);      // the last block
  bits.put(1, 2);      // fixed Huffman codes
  bits.code(0x30, 8);  // literal 0
  std::uint64_t left = raw - 1;
  for (; left >= 258; left -= 258) {
    bits.code(0xC5, 8);  // length 258
    bits.code(0, 5);     // distance 1
  }
  for (; left > 0; --left) bits.code(0x30, 8);
  bits.code(0, 7);  // end of block
  const std::uint32_t adler = static_cast<std::uint32_t>(raw % 65521) << 16 | 1;
  const std::string idat = std::string("\x78\x01", 2) + bits.take() + be32(adler);
  const std::string ihdr = be32(width) + be32(height) + static_cast<char>(depth) +
                           static_cast<char>(colour_type) + std::string(3, '\0');
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) +
         chunk("IEND", "");
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UNDER_ASAN = true;
#else
constexpr bool UNDER_ASAN = false;
#endif

struct PictureRun {
  int exit_code = -1;
  double seconds = 0;
  std::string out, err;
};

// `murel --headless --desktop PICTURE` through bash, after `prelude`.
PictureRun run_with_picture(const Sandbox& box, const std::string& picture,
                            const std::string& prelude = "") {
  const fs::path script = box.dir() / "script.txt", out = box.dir() / "out",
                 err = box.dir() / "err";
  write_file(script, "dump -\n");
  const std::string command = prelude + "exec " + quote(MUREL_BINARY) +
                              " --headless --config-dir " + quote(box.config().string()) +
                              " --script " + quote(script.string()) + " --desktop " + picture;
  const std::string shell = "bash -c " + quote(command) + " >" + quote(out.string()) + " 2>" +
                            quote(err.string()) + " </dev/null";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(shell.c_str());
  PictureRun r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

TEST(HostilePicture, EveryFileEndsInAClearRefusalOrAPictureNeverACrashOrAHang) {
  Sandbox box;
  const fs::path dir = box.dir();
  write_file(dir / "rgba16.png", black_png(16384, 16384, 4, 16));
  write_file(dir / "rgb8.png", black_png(16384, 16384, 3, 8));
  write_file(dir / "bomb.png", black_png(9000, 9000, 1, 8));
  write_file(dir / "small.png", black_png(320, 200, 3, 16));
  const std::string small = read_file(dir / "small.png");
  write_file(dir / "cut.png", small.substr(0, small.size() - 30));
  write_file(dir / "small.ppm", "P6\n4 2\n255\n" + std::string(24, '\x7f'));
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  // Room for a start and a small picture (the control case below), not
  // for the bomb's 243 MiB of RGB that its file's 0.5 MB decode to.
  const std::string tight = "ulimit -v 160000; ";
  const struct {
    const char* what;
    std::string picture;
    std::string prelude;
    int exit_code;
    const char* says;  // in the message, for a refusal
    double max_seconds;
  } cases[] = {
      {"16384 x 16384 RGBA at 16 bits (2 GiB decoded)", quote((dir / "rgba16.png").string()), "", 2,
       "MiB", 10},
      {"16384 x 16384 RGB at 8 bits (768 MiB decoded)", quote((dir / "rgb8.png").string()), "", 2,
       "MiB", 10},
      {"a PNG cut short", quote((dir / "cut.png").string()), "", 2, "bad PNG", 10},
      {"a folder", quote((dir / "folder").string()), "", 2, "folder", 5},
      {"an endless device", "/dev/zero", "", 2, "device", 5},
      {"a FIFO no one writes to", quote((dir / "fifo").string()), "", 2, "pipe", 12},
      {"a picture through a pipe", "<(cat " + quote((dir / "small.ppm").string()) + ")", "", 0, "",
       10},
      {"a PNG at 16 bits", quote((dir / "small.png").string()), "", 0, "", 10},
      {"a decompression bomb under a memory limit", quote((dir / "bomb.png").string()), tight, 2,
       "not enough memory", 30},
      {"a small PNG under the same limit", quote((dir / "small.png").string()), tight, 0, "", 10},
  };
  for (const auto& c : cases) {
    if (UNDER_ASAN && !c.prelude.empty()) {
      std::printf(
          "skipped under AddressSanitizer, which does not start under an address-space "
          "limit: %s\n",
          c.what);
      continue;
    }
    const PictureRun r = run_with_picture(box, c.picture, c.prelude);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what << "\n" << r.err;
    EXPECT_LT(r.seconds, c.max_seconds) << c.what;
    if (c.exit_code == 2) {
      EXPECT_NE(r.err.find("cannot read desktop picture"), std::string::npos) << c.what << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << "\n" << r.err;
      EXPECT_EQ(r.out, "") << c.what << ": nothing ran";
    } else {
      const auto dumps = lines_of(r.out);
      ASSERT_EQ(dumps.size(), 1u) << c.what << r.err;
      const json d = json::parse(dumps[0]);
      EXPECT_EQ(d["desktop"],
                (c.picture.find("ppm") != std::string::npos ? json{4, 2} : json{320, 200}))
          << c.what;
    }
  }
}

// A picture for a later capture is checked by its header before anything
// runs, and decoded only when the capture takes it: a file whose header
// lies is said then, the capture fails as one of the screen does, and the
// run ends with 2.
TEST(HostilePicture, ALaterPictureIsCheckedAtTheStartAndReadWhenTaken) {
  Sandbox box;
  const fs::path dir = box.dir();
  write_file(dir / "huge.png", black_png(16384, 16384, 4, 16));
  const std::string small = black_png(320, 200, 3, 8);
  write_file(dir / "small.png", small);
  write_file(dir / "cut.png", small.substr(0, small.size() - 30));
  write_file(dir / "cut.ppm", "P6\n4 2\n255\n" + std::string(20, '\x7f'));
  write_file(dir / "notes.txt", "a picture of my desktop\n");
  const struct {
    const char* file;
    int exit_code;
    std::size_t dumps;  // 0: refused before anything ran
    const char* says;
  } cases[] = {
      {"huge.png", 2, 0, "MiB"},      {"cut.ppm", 2, 0, "cut short"},
      {"notes.txt", 2, 0, "neither"}, {"missing.png", 2, 0, "No such file"},
      {"cut.png", 2, 2, "bad PNG"},   {"small.png", 0, 2, ""},
  };
  for (const auto& c : cases) {
    const Outcome r = run_murel(box, std::string("dump -\ndesktop ") + c.file +
                                         "\nwait WAIT_START\nkey SPACE\nwait INPUT_LOOP\nkey D\n"
                                         "frames 1\ndump -\n");
    EXPECT_EQ(r.exit_code, c.exit_code) << c.file << "\n" << r.err;
    ASSERT_EQ(r.dumps.size(), c.dumps) << c.file << "\n" << r.err;
    if (c.exit_code == 2) {
      EXPECT_NE(r.err.find("script line 2: cannot read desktop picture"), std::string::npos)
          << c.file << "\n"
          << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << c.file << "\n" << r.err;
    }
    if (c.dumps == 2) {
      const json want = c.exit_code == 0 ? json{320, 200} : r.dumps[0]["desktop"];
      EXPECT_EQ(r.dumps[1]["desktop"], want) << c.file;
    }
  }
}

}  // namespace
}  // namespace murel_test

// ---- Signals --------------------------------------------------------------

namespace murel_test {
namespace {

// SIGINT, SIGTERM and SIGHUP end a headless run where its script stands,
// through the normal shutdown: exit 0, the run counted in the store.
TEST(Signals, EndAHeadlessRunAsItsScriptsEndDoes) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    Sandbox box;
    write_file(box.store(), good_store());
    // The dump says the run is in its frames, its handlers set.
    const fs::path started = box.dir() / "started.json";
    write_file(box.dir() / "script.txt",
               "frames 10\ndump " + started.string() + "\nframes 100000000\n");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      std::string config = box.config().string(), script = (box.dir() / "script.txt").string();
      char* argv[] = {const_cast<char*>(MUREL_BINARY),
                      const_cast<char*>("--headless"),
                      const_cast<char*>("--config-dir"),
                      config.data(),
                      const_cast<char*>("--script"),
                      script.data(),
                      nullptr};
      ::execv(argv[0], argv);
      ::_exit(127);
    }
    // Polled for until the dump is whole (a hang is caught at 60 s).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (read_file(started).find("\"clock_ms\"") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(child, sig);
    // Ended through the shutdown, not left running: killed at the deadline.
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline + std::chrono::seconds(30)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "signal " << sig;
    EXPECT_NE(read_file(box.store()).find(value_line("exec_count", STORED_EXEC + 1)),
              std::string::npos)
        << "signal " << sig << ": the run was not saved";
  }
}

}  // namespace
}  // namespace murel_test
