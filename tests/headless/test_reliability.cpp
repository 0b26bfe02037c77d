// Whole runs over hostile stores and failing saves: the start never fails
// on a store, whatever the file holds or whatever stands in its place; it
// takes what the outcome table allows, in bounded time and memory, and a
// save that cannot be made is silent and leaves the old store whole.
#include <fcntl.h>
#include <gtest/gtest.h>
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
#include <vector>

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
  std::string s = std::string(EXPORT_HEAD) + value_line("exec_count", STORED_EXEC) +
                  value_line("options", STORED_OPTIONS);
  const struct {
    const char* name;
    std::uint32_t score;
  } players[] = {{"ace", 900}, {"bee", 120}};
  for (int rr = 0; rr < 10; ++rr) {
    unsigned char name[32] = {};
    std::uint32_t stats[7] = {};
    if (rr < 2) {
      std::snprintf(reinterpret_cast<char*>(name), sizeof name, "%s", players[rr].name);
      stats[0] = players[rr].score;
      for (int k = 1; k < 7; ++k) stats[k] = static_cast<std::uint32_t>(rr * 10 + k);
    }
    std::uint32_t crc = CRC_SEED;
    char value_name[16];
    for (int k = 0; k < 8; ++k) {
      const std::uint32_t w = name[4 * k] | name[4 * k + 1] << 8 | name[4 * k + 2] << 16 |
                              static_cast<std::uint32_t>(name[4 * k + 3]) << 24;
      crc ^= w;
      std::snprintf(value_name, sizeof value_name, "p%02d_ndata%d", rr, k);
      s += value_line(value_name, w);
    }
    for (int k = 0; k < 8; ++k) {
      if (k < 7) crc ^= stats[k];
      std::snprintf(value_name, sizeof value_name, "p%02d_data%d", rr, k);
      s += value_line(value_name, k < 7 ? stats[k] : crc);
    }
  }
  return s;
}

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  const auto at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// ---- Runs with their cost -----------------------------------------------

struct Measured {
  Outcome run;
  double seconds = 0;
  long max_rss_kib = 0;
};

// Runs the binary as run_murel does, and measures it; `unprivileged` drops
// root to nobody first, since root writes anywhere.
Measured run_measured(const Sandbox& box, const std::string& script, bool unprivileged = false,
                      const std::vector<std::string>& extra = {}) {
  const fs::path script_file = box.dir() / "script.txt";
  write_file(script_file, script);
  const fs::path out_file = box.dir() / "stdout.txt", err_file = box.dir() / "stderr.txt";
  std::vector<std::string> args = {
      MUREL_BINARY, "--headless", "--config-dir", box.config().string(),
      "--log",      "-",          "--script",     script_file.string()};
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
    if (unprivileged && ::geteuid() == 0) {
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
    const std::string before = !plain  ? std::string()
                               : small ? read_file(box.store())
                                       : head_of(box.store());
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
    if (c.after == After::unchanged || c.after == After::left_alone) {
      fs::permissions(box.store(), fs::perms::owner_all, fs::perm_options::add);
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
