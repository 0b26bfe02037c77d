// The store on files made to hurt it: a megabyte of whatever makes a
// line-by-line parser work hardest is read in bounded time, and a save
// never writes a file that its own load would refuse.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../support/backend.h"
#include "../support/files.h"
#include "game/game.h"
#include "global/global.h"
#include "platform/forwarding_platform.h"
#include "platform/platform.h"
#include "platform/settings_store.h"

namespace murel {
namespace {

namespace fs = std::filesystem;

const std::string HEAD_LF =
    "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_CURRENT_USER\\Software\\Vantoril\\murel]\n";

class HostileFile : public ::testing::Test {
 protected:
  void put(const std::string& text) const {
    std::ofstream(dir_ / "murel.reg", std::ios::binary) << text;
  }

  murel_support::ScratchDir scratch_{"murel-hostile"};
  const fs::path& dir_ = scratch_.dir();
};

// Text of about `size` bytes: the header, then `line` again and again with
// a counter where it holds %d.
std::string filled(const std::string& head, const char* line, std::size_t size) {
  std::string s = head;
  char buffer[256];
  for (int i = 0; s.size() < size; ++i) {
    std::snprintf(buffer, sizeof buffer, line, i);
    s += buffer;
  }
  return s;
}

TEST_F(HostileFile, AMegabyteOfTheWorstIsReadAndSavedInBoundedTime) {
  const std::size_t mb = SettingsStore::MAX_FILE_SIZE - 64;
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"one endless line", HEAD_LF + "\"" + std::string(mb, 'x')},
      {"one endless name", HEAD_LF + "\"" + std::string(mb, 'n') + "\"=hex:01,02,03,04\n"},
      {"escapes all through a name", HEAD_LF + "\"" + filled("", "\\\\\\\"", mb) + "\"=hex:0\n"},
      {"distinct values", filled(HEAD_LF, "\"v%d\"=hex:01,02,03,04\n", mb)},
      {"one name given again and again", filled(HEAD_LF, "\"options\"=hex:%02x,00,00,00\n", mb)},
      {"key lines only", filled(HEAD_LF, "[HKEY_CURRENT_USER\\Software\\Vantoril\\murel%d]\n", mb)},
      {"blank lines", HEAD_LF + std::string(mb, '\n')},
      {"carriage returns", HEAD_LF + std::string(mb, '\r')},
  };
  for (const auto& c : cases) {
    put(c.text);
    const auto start = std::chrono::steady_clock::now();
    SettingsStore store(dir_.string());
    ASSERT_TRUE(store.open_read()) << c.what;
    std::uint32_t v = 0;
    for (int i = 0; i < 162; ++i) store.read("p00_data" + std::to_string(i), v);
    EXPECT_FALSE(store.read("options", v)) << c.what;
    ASSERT_TRUE(store.create()) << c.what;
    EXPECT_TRUE(store.write("options", 239)) << c.what;
    store.close();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Linear work takes milliseconds here; anything quadratic takes hours.
    EXPECT_LT(seconds, 10.0) << c.what;
    SettingsStore again(dir_.string());
    ASSERT_TRUE(again.open_read()) << c.what;
    EXPECT_TRUE(again.read("options", v)) << c.what;
    EXPECT_EQ(v, 239u) << c.what;
  }
}

TEST_F(HostileFile, ASaveNeverWritesWhatItsOwnLoadRefuses) {
  // Lines just under the limit: with the value the save adds they would
  // not fit.
  std::string text =
      filled(HEAD_LF, "\"v%07d\"=hex:01,02,03,04\n", SettingsStore::MAX_FILE_SIZE - 40);
  text += "\"exec_count\"=hex:04,00,00,00\n";
  ASSERT_LE(text.size(), SettingsStore::MAX_FILE_SIZE);
  ASSERT_GT(text.size() + std::string("\"options\"=hex:ef,00,00,00\n").size(),
            SettingsStore::MAX_FILE_SIZE);
  put(text);

  SettingsStore store(dir_.string());
  ASSERT_TRUE(store.create());
  std::uint32_t v = 0;
  ASSERT_TRUE(store.read("exec_count", v));
  EXPECT_EQ(v, 4u);
  store.write("exec_count", 5);
  store.write("options", 239);
  store.close();

  EXPECT_LE(fs::file_size(dir_ / "murel.reg"), SettingsStore::MAX_FILE_SIZE);
  SettingsStore again(dir_.string());
  ASSERT_TRUE(again.open_read());
  ASSERT_TRUE(again.read("exec_count", v)) << "the run count was lost";
  EXPECT_EQ(v, 5u);
  ASSERT_TRUE(again.read("options", v));
  EXPECT_EQ(v, 239u);
  // What did not fit is kept aside whole.
  EXPECT_TRUE(murel_support::read_file(dir_ / "murel.reg.bad") == text);
}

}  // namespace
}  // namespace murel

// ---- Two copies of the program on one store, and the file itself -------

namespace murel {
namespace {

// One running copy of the program: the settings it loaded and holds, kept
// aside while the other copy runs in the same process.
struct Copy {
  std::int32_t exec = 0;
  std::uint32_t opts = 0;
  PlayerRecord table[HIGH_SCORES];
  SettingsBase base;

  void start() {
    if (!load_settings()) reset_scores();
    keep();
  }
  void keep() {
    exec = exec_count;
    opts = options;
    std::memcpy(table, high_scores, sizeof table);
    base = settings_base;
  }
  void resume() const {
    exec_count = exec;
    options = opts;
    std::memcpy(high_scores, table, sizeof table);
    settings_base = base;
  }
  // The shutdown's two saves.
  void quit() {
    resume();
    save_settings();
    save_settings();
    keep();
  }
};

PlayerRecord game(const char* name, std::uint32_t score) {
  PlayerRecord r{};
  std::snprintf(r.name, NAME_SIZE, "%s", name);
  r.score = score;
  r.time = score / 10;
  update_crc(r);
  return r;
}

// A finished game entering the table, as insert_high_score places it.
void enter(Copy& c, const char* name, std::uint32_t score) {
  c.resume();
  current_record = game(name, score);
  const int place = high_score_place(score);
  ASSERT_GE(place, 0);
  for (int i = HIGH_SCORES - 1; i > place; --i) high_scores[i] = high_scores[i - 1];
  high_scores[place] = current_record;
  c.keep();
}

class TwoCopies : public ::testing::Test {
 protected:
  // Each test is a run of its own: its first lock may wait and say so.
  void SetUp() override { StoreLock::forget_waits(); }
  // A store with run count 10 and two games, "old1" 500 and "old2" 300.
  void seed() {
    settings_base = {};
    reset_scores();
    high_scores[0] = game("old1", 500);
    high_scores[1] = game("old2", 300);
    exec_count = 10;
    options = OPT_DEFAULT;
    save_settings();
  }
  // The names in the stored table, best first, and the stored run count.
  std::string stored_table(std::int32_t& runs) {
    settings_base = {};
    EXPECT_TRUE(load_settings()) << "the store does not load whole";
    runs = exec_count - 1;
    std::string names;
    for (const PlayerRecord& r : high_scores) {
      if (r.name[0] != '\0') names += std::string(names.empty() ? "" : " ") + r.name;
    }
    return names;
  }

  murel_support::ScratchBackend backend_{"murel-copies"};
  const fs::path& dir_ = backend_.dir();
};

TEST_F(TwoCopies, EachKeepsTheOthersGamesAndChangesInEitherOrder) {
  const struct {
    const char* what;
    std::function<void(Copy&)> second_does;  // after entering its game
    std::string table;
  } cases[] = {
      {"both enter a game", [](Copy&) {}, "a b old1 old2"},
      {"the second resets the scores", [](Copy&) { reset_scores(); }, "a"},
      {"the second edits a record",
       [](Copy& c) {
         c.resume();
         high_scores[1] = game("OLD1", 400);  // b 700 is above it
         c.keep();
       },
       "a b OLD1 old2"},
  };
  for (const auto& c : cases) {
    for (bool first_quits_first : {true, false}) {
      seed();
      Copy one, two;
      one.start();
      two.start();
      enter(one, "a", 800);
      enter(two, "b", 700);
      two.resume();
      c.second_does(two);
      two.keep();
      if (first_quits_first) {
        one.quit();
        two.quit();
      } else {
        two.quit();
        one.quit();
      }
      std::int32_t runs = 0;
      EXPECT_EQ(stored_table(runs), c.table)
          << c.what << (first_quits_first ? ", first quits first" : ", second quits first");
      EXPECT_EQ(runs, 12) << c.what << ": each copy counts its run once";
    }
  }
}

TEST_F(TwoCopies, AStoreDamagedMeanwhileIsKeptAsideAndALockThatCannotBeMadeStopsNoSave) {
  seed();
  Copy one;
  one.start();
  enter(one, "a", 800);
  const std::string junk =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Vantoril\\murel]\r\n"
      "\"p00_data0\"=hex:01,02\r\n";
  std::ofstream(dir_ / "murel.reg", std::ios::binary) << junk;
  // In place of the lock file, something that cannot be opened as one.
  fs::remove(dir_ / StoreLock::FILE_NAME);
  fs::create_directory(dir_ / StoreLock::FILE_NAME);
  one.quit();
  EXPECT_EQ(murel_support::read_file(dir_ / "murel.reg.bad"), junk);
  std::int32_t runs = 0;
  EXPECT_EQ(stored_table(runs), "a old1 old2") << "this copy's settings, as they are";
  EXPECT_EQ(runs, 11);
}

TEST_F(TwoCopies, ASaveWaitsForTheLockOfAnother) {
  seed();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The other copy, in a process of its own, holds the lock a moment and
  // saves a value of its own before letting go.
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    StoreLock held(dir_.string());
    const char ok = held.held() ? 'y' : 'n';
    if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::ofstream(dir_ / "murel.reg", std::ios::app) << "\"theirs\"=hex:01,00,00,00\n";
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  ::testing::internal::CaptureStderr();
  exec_count = 99;
  save_settings();
  const std::string said = ::testing::internal::GetCapturedStderr();
  ::waitpid(other, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(said.find("cannot take the lock"), std::string::npos) << said;
  // Read after the other let go: its value is kept, and the save came.
  const std::string after = murel_support::read_file(dir_ / "murel.reg");
  EXPECT_NE(after.find("\"theirs\"=hex:01,00,00,00"), std::string::npos) << after;
  EXPECT_NE(after.find("\"exec_count\"=hex:63,00,00,00"), std::string::npos) << after;
}

TEST_F(TwoCopies, ALinkedStoreIsSavedBesideItsTargetAndModesAreKept) {
  const fs::path elsewhere = dir_ / "dotfiles";
  fs::create_directories(elsewhere);
  // A new store is the user's own.
  seed();
  EXPECT_EQ(fs::status(dir_ / "murel.reg").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // A linked one stays linked; its target takes the save and keeps its mode.
  fs::rename(dir_ / "murel.reg", elsewhere / "murel.reg");
  fs::permissions(elsewhere / "murel.reg",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("dotfiles/murel.reg", dir_ / "murel.reg");
  exec_count = 41;
  save_settings();
  EXPECT_TRUE(fs::is_symlink(dir_ / "murel.reg"));
  EXPECT_NE(murel_support::read_file(elsewhere / "murel.reg").find("\"exec_count\"=hex:29"),
            std::string::npos);
  EXPECT_EQ(fs::status(elsewhere / "murel.reg").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Stale temporary files of killed saves go with the next save, beside
  // the file that is written; nothing else does, not even a file of the
  // user's whose name looks like mkstemp's ("backup").
  for (const char* name : {"murel.reg.new-Ab3xYz", "murel.reg.new-000000"}) {
    std::ofstream(elsewhere / name) << "stale";
  }
  for (const char* name : {"murel.reg.bak", "murel.reg.backup", "murel.reg.Ab3xYz",
                           "murel.reg.new-Ab3xYz7", "notes.new-Ab3xYz"}) {
    std::ofstream(elsewhere / name) << "mine";
  }
  save_settings();
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(elsewhere)) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  // The lock is beside the file the link leads to, so that two folders
  // linked to one store share it.
  EXPECT_EQ(left, (std::vector<std::string>{"murel.reg", "murel.reg.Ab3xYz", "murel.reg.backup",
                                            "murel.reg.bak", "murel.reg.lock",
                                            "murel.reg.new-Ab3xYz7", "notes.new-Ab3xYz"}));
}

// ---- The lock ---------------------------------------------------------------

// Whether another process could take the lock of `folder` right now.
bool another_process_gets(const fs::path& folder) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(StoreLock(folder.string(), 0).held() ? 1 : 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

// Another process that holds the lock of `folder` until `release` is
// closed.
struct HeldElsewhere {
  explicit HeldElsewhere(const fs::path& folder) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(release_), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(release_[1]);
      StoreLock held(folder.string());
      const char ok = held.held() ? 'y' : 'n';
      if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
      char c;
      while (::read(release_[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(release_[0]);
    char ok = 0;
    EXPECT_EQ(::read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    ::close(ready[0]);
    ::close(ready[1]);
  }
  ~HeldElsewhere() {
    ::close(release_[1]);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid_ = -1;
  int release_[2] = {-1, -1};
};

class Lock : public ::testing::Test {
 protected:
  void SetUp() override { StoreLock::forget_waits(); }
  void TearDown() override { StoreLock::forget_waits(); }
  murel_support::ScratchDir scratch_{"murel-lock"};
  const fs::path& dir_ = scratch_.dir();
};

TEST_F(Lock, ALinkInItsPlaceIsReplacedAndLocksAsWell) {
  const fs::path lock = dir_ / StoreLock::FILE_NAME;
  std::ofstream(dir_ / "mine") << "not a lock";
  const struct {
    const char* what;
    std::string target;
  } links[] = {{"a link to a file of the user's", "mine"},
               {"a link to a device", "/dev/null"},
               {"a link to nothing", "nowhere/at/all"},
               {"a link to itself", StoreLock::FILE_NAME}};
  for (const auto& l : links) {
    fs::remove(lock);
    fs::create_symlink(l.target, lock);
    {
      StoreLock held(dir_.string());
      EXPECT_TRUE(held.held()) << l.what;
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lock))) << l.what;
      EXPECT_FALSE(another_process_gets(dir_)) << l.what;
      // A link put back while it is held: the lock is no longer that file.
      fs::remove(lock);
      fs::create_symlink(l.target, lock);
      EXPECT_FALSE(held.held()) << l.what;
      EXPECT_TRUE(another_process_gets(dir_)) << l.what;
    }
  }
  EXPECT_EQ(murel_support::read_file(dir_ / "mine"), "not a lock");
  EXPECT_TRUE(another_process_gets(dir_));
}

TEST_F(Lock, TwoFoldersLinkedToOneStoreShareItsLock) {
  fs::create_directories(dir_ / "real");
  fs::create_directories(dir_ / "linked");
  std::ofstream(dir_ / "real" / "murel.reg") << HEAD_LF;
  fs::create_symlink("../real/murel.reg", dir_ / "linked" / "murel.reg");
  StoreLock held((dir_ / "linked").string());
  ASSERT_TRUE(held.held());
  EXPECT_TRUE(fs::exists(dir_ / "real" / StoreLock::FILE_NAME));
  EXPECT_FALSE(another_process_gets(dir_ / "real"));
}

TEST_F(Lock, OneWaitARunAndASaveWithoutItMergesWhatAnotherSavedMeanwhile) {
  std::ofstream(dir_ / "murel.reg") << HEAD_LF << "\"v\"=hex:01,00,00,00\n";
  HeldElsewhere other(dir_);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(StoreLock(dir_.string(), 20).held());
  EXPECT_FALSE(StoreLock(dir_.string(), 5000).held()) << "waited again";
  SettingsStore store(dir_.string());
  ASSERT_TRUE(store.create());
  std::uint32_t v = 0;
  ASSERT_TRUE(store.read("v", v));
  store.write("v", v + 10);
  // Another copy saves between the read and the rename.
  const std::string theirs = HEAD_LF + "\"v\"=hex:02,00,00,00\n";
  std::ofstream(dir_ / "murel.reg") << theirs;
  EXPECT_FALSE(store.close());
  EXPECT_TRUE(store.moved_on());
  EXPECT_EQ(murel_support::read_file(dir_ / "murel.reg"), theirs) << "their save was lost";
  // The caller reads it again and merges.
  ASSERT_TRUE(store.create());
  ASSERT_TRUE(store.read("v", v));
  store.write("v", v + 10);
  EXPECT_TRUE(store.close());
  EXPECT_FALSE(store.moved_on());
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(murel_support::read_file(dir_ / "murel.reg"), HEAD_LF + "\"v\"=hex:0c,00,00,00\n");
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = said.find("cannot take the lock", at)) != std::string::npos;
       ++at) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << said;
}

// The first save of this copy finds, just before its rename, that another
// copy saved meanwhile: the other copy's save runs inside its close.
class SavedMeanwhile : public ForwardingPlatform {
 public:
  SavedMeanwhile(Platform& inner, std::function<void()> other)
      : ForwardingPlatform(inner), other_(std::move(other)) {}
  bool store_close() override {
    if (other_) std::exchange(other_, nullptr)();
    return inner_->store_close();
  }

 private:
  std::function<void()> other_;
};

TEST_F(Lock, ASaveWithoutTheLockMergesWhatAnotherCopySavedBeforeItsRename) {
  murel_support::ScratchBackend backend{"murel-merge"};
  const fs::path& dir = backend.dir();
  Platform* const mine = g_platform;
  BackendOptions cmd;
  cmd.config_dir = dir.string();
  std::string error;
  const std::unique_ptr<Platform> theirs = make_headless_platform(cmd, error);
  ASSERT_TRUE(theirs) << error;

  settings_base = {};
  reset_scores();
  high_scores[0] = game("old1", 500);
  exec_count = 10;
  options = OPT_DEFAULT;
  save_settings();
  HeldElsewhere holder(dir);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(StoreLock(dir.string(), 1).held());  // this run's one wait is over

  Copy one, two;
  one.start();
  g_platform = theirs.get();
  two.start();
  g_platform = mine;
  enter(one, "a", 800);
  enter(two, "b", 700);
  Platform* wrapped = nullptr;
  SavedMeanwhile wrapper(*mine, [&] {
    Copy saving;  // this copy, halfway through its save
    saving.keep();
    g_platform = theirs.get();
    two.quit();
    g_platform = wrapped;
    saving.resume();
  });
  wrapped = &wrapper;
  g_platform = &wrapper;
  one.quit();
  g_platform = mine;
  ::testing::internal::GetCapturedStderr();

  settings_base = {};
  ASSERT_TRUE(load_settings());
  std::string names;
  for (const PlayerRecord& r : high_scores) {
    if (r.name[0] != '\0') names += std::string(names.empty() ? "" : " ") + r.name;
  }
  EXPECT_EQ(names, "a b old1") << "a game saved meanwhile was lost";
  EXPECT_EQ(exec_count - 1, 12) << "each copy counts its run once";
}

}  // namespace
}  // namespace murel
