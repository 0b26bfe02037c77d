// The settings store when the saving process dies: a child saves whole
// generations of settings (run count, options and a table that all name
// the generation) through the game's own save, one after another, and is
// stopped and then killed at a random moment; or it saves once with a file
// size limit that makes the new file fail halfway. Each time the store
// must load completely as the generation saved last or the one being
// saved, never a mix of two and never unreadable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "../support/backend.h"
#include "game/game.h"
#include "platform/platform.h"

namespace murel {
namespace {

namespace fs = std::filesystem;

constexpr int KILL_TRIALS = 500;
constexpr int FAILED_WRITE_TRIALS = 100;

struct Generation {
  std::int32_t exec_count;
  std::uint32_t options;
  PlayerRecord table[HIGH_SCORES];
};

// Every value differs from one generation to the next, so a store that
// mixes two cannot pass for either.
Generation generation(std::uint32_t g) {
  Generation out{};
  out.exec_count = static_cast<std::int32_t>(g);
  out.options = g * 0x9E3779B1u;
  for (int i = 0; i < HIGH_SCORES; ++i) {
    PlayerRecord& r = out.table[i];
    std::snprintf(r.name, NAME_SIZE, "generation %u, entry %d", g, i);
    for (int k = 0; k < 7; ++k) {
      record_stat(r, k) = g * 1000003u + static_cast<std::uint32_t>(i * 8 + k);
    }
    update_crc(r);
  }
  return out;
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void install(const Generation& gen) {
  exec_count = gen.exec_count;
  options = gen.options;
  std::memcpy(high_scores, gen.table, sizeof high_scores);
}

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The generation every trial starts from.
    install(generation(1));
    save_settings();
  }

  // The generation the store holds, loaded as the program's start loads
  // it; 0 when the load fails or the values are not one generation's.
  std::uint32_t stored_generation() {
    exec_count = 1;
    options = OPT_DEFAULT;
    if (!load_settings()) return 0;
    const std::uint32_t g = static_cast<std::uint32_t>(exec_count - 1);
    const Generation expected = generation(g);
    if (options != expected.options ||
        std::memcmp(high_scores, expected.table, sizeof high_scores) != 0) {
      return 0;
    }
    return g;
  }

  // Temporary files of the store's own pattern ("murel.reg.new-" and six
  // letters or digits) that killed saves left behind.
  int temporaries() const {
    int found = 0;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      found += name.size() == 20 && name.rfind("murel.reg.new-", 0) == 0 &&
               std::all_of(name.begin() + 14, name.end(), [](char c) { return std::isalnum(c); });
    }
    return found;
  }

  // Temporary files that a killed save left behind, removed (the store
  // and its lock file stay).
  int sweep_leftovers() {
    int found = 0;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().filename() != "murel.reg" && entry.path().filename() != "murel.reg.lock") {
        ++found;
        fs::remove(entry.path());
      }
    }
    return found;
  }

  // Child side: saves generation `from`, from + 1, ... and reports each one
  // saved on `report`, until it is killed. With a size limit it saves once.
  [[noreturn]] static void save_forever(std::uint32_t from, int report, rlim_t size_limit) {
    if (size_limit != RLIM_INFINITY) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{size_limit, size_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    for (std::uint32_t g = from;; ++g) {
      install(generation(g));
      save_settings();
      if (size_limit != RLIM_INFINITY) ::_exit(0);
      if (::write(report, &g, sizeof g) != sizeof g) ::_exit(1);
    }
  }

  // Microseconds from starting a saving child to its first save done: the
  // moments of the trials are spread over a few of them, so that they fall
  // before, during and after renames however slow the build is.
  std::uint32_t first_save_us() {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return 0;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) return 0;
    if (child == 0) {
      ::close(pipe_fds[0]);
      save_forever(2, pipe_fds[1], RLIM_INFINITY);
    }
    ::close(pipe_fds[1]);
    std::uint32_t g = 0;
    const bool reported = ::read(pipe_fds[0], &g, sizeof g) == sizeof g;
    const auto took = std::chrono::steady_clock::now() - start;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(pipe_fds[0]);
    // Put generation 1 back for the trials.
    install(generation(1));
    save_settings();
    sweep_leftovers();
    if (!reported) return 0;
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(took).count());
  }

  murel_support::ScratchBackend backend_{"murel-crash"};
  const fs::path& dir_ = backend_.dir();
};

TEST_F(CrashTest, AKilledSaveLeavesTheOldOrTheNewSettings) {
  std::mt19937 rng(20240611);
  // A save takes about a millisecond in an optimised build, several in a
  // sanitized one; the moments cover the first few saves either way.
  std::uint32_t slowest = 0;
  for (int i = 0; i < 3; ++i) slowest = std::max(slowest, first_save_us());
  const std::uint32_t window = std::max<std::uint32_t>(4000, 3 * slowest);
  std::uint32_t saved = 1;  // the last generation known to be whole on disk
  int old_kept = 0, new_taken = 0, most_leftovers = 0, losses = 0;
  // Files beside the store that merely look like its own: never touched.
  const char* const decoys[] = {"murel.reg.bak",    "murel.reg.Ab3xYz7", "murel.reg.Ab3x",
                                "murel.reg.Ab3x-z", "murel.regAb3xYz",   "other.reg.Ab3xYz"};
  for (const char* d : decoys) std::ofstream(dir_ / d) << d;
  for (int trial = 0; trial < KILL_TRIALS; ++trial) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      save_forever(saved + 1, pipe_fds[1], RLIM_INFINITY);
    }
    ::close(pipe_fds[1]);
    // A random moment within the first few saves: most land inside one.
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % window));
    ::kill(child, SIGSTOP);
    std::uint32_t reported = saved, g = 0;
    // The store on disk while the saver is frozen mid-way, and after it died.
    ::fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
    while (::read(pipe_fds[0], &g, sizeof g) == sizeof g) reported = g;
    const std::uint32_t frozen = stored_generation();
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::fcntl(pipe_fds[0], F_SETFL, 0);
    while (::read(pipe_fds[0], &g, sizeof g) == sizeof g) reported = g;
    ::close(pipe_fds[0]);
    const std::uint32_t after = stored_generation();

    const bool whole = (frozen == reported || frozen == reported + 1) &&
                       (after == reported || after == reported + 1) && after >= frozen;
    if (!whole) {
      ++losses;
      ADD_FAILURE() << "trial " << trial << ": saved " << reported << ", store held " << frozen
                    << " while stopped and " << after << " after the kill";
      if (after == 0) {
        install(generation(reported));
        save_settings();
        saved = reported;
        continue;
      }
    }
    (after == reported ? old_kept : new_taken) += 1;
    // The next save removes what the killed ones left: the one just killed
    // and the one before it, if the kill came before that cleaning.
    most_leftovers = std::max(most_leftovers, temporaries());
    saved = after;
  }
  std::printf(
      "crash test: %d saves killed, %d losses (%d kept the old settings, %d the new; "
      "at most %d temporary files beside the store at a time)\n",
      KILL_TRIALS, losses, old_kept, new_taken, most_leftovers);
  EXPECT_EQ(losses, 0);
  EXPECT_LE(most_leftovers, 2) << "temporary files of killed saves pile up";
  for (const char* d : decoys) EXPECT_EQ(read_text(dir_ / d), d) << d;
  // The moments must have fallen both before and after a rename, or the
  // trials showed nothing.
  EXPECT_GT(old_kept, 0);
  EXPECT_GT(new_taken, 0);
}

TEST_F(CrashTest, ASaveThatCannotBeWrittenOutLeavesTheOldSettings) {
  std::mt19937 rng(7);
  const auto file_size = fs::file_size(dir_ / "murel.reg");
  int losses = 0;
  for (int trial = 0; trial < FAILED_WRITE_TRIALS; ++trial) {
    // The new file stops at a random byte: before, inside or at the end of
    // the last line, never whole.
    const rlim_t limit = rng() % file_size;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) save_forever(2 + static_cast<std::uint32_t>(trial), -1, limit);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the failed save was not silent";
    const std::uint32_t g = stored_generation();
    if (g != 1) {
      ++losses;
      ADD_FAILURE() << "trial " << trial << " (limit " << limit << "): store held " << g;
    }
    EXPECT_EQ(sweep_leftovers(), 0) << "a failed save leaves no temporary file";
  }
  std::printf("crash test: %d saves failed halfway, %d losses\n", FAILED_WRITE_TRIALS, losses);
  EXPECT_EQ(losses, 0);
}

}  // namespace
}  // namespace murel
