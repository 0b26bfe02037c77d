// The settings store across runs: what each kind of damage costs, read back
// through the next run's dump.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "../support/store.h"
#include "game/game.h"
#include "harness.h"

namespace murel_test {
namespace {

using murel::CRC_SEED;
using murel_support::make_store;
using murel_support::StoredRecord;

// Replaces the first match. When `from` is not found the test is marked failed but goes on with
// the text unchanged, so a damage case cannot pass by quietly testing an undamaged store.
std::string replace_once(std::string s, const std::string& from, const std::string& to) {
  const auto at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// The first number is read back as the score and the last as the time. Two of the table's ten rows
// are filled, so a test can check kept rows and blank ones in one dump.
const std::vector<StoredRecord> two_players = {{"ace", {900, 40, 30, 5, 2, 9, 3600}},
                                               {"bee", {120, 10, 20, 2, 1, 4, 1800}}};

// The stored run count is 4 and a run adds one, so 5 means the count was read and 1 means the run
// started as a first run. The table stands or falls as a whole: changing just the first letter of
// "bee" from 0x62 to 0x63 blanks the row of "ace" too, and an unreadable count or unreadable
// options cost it as well.
TEST(Store, EachKindOfDamageCostsWhatItShould) {
  // Numbers are stored lowest byte first, so 175 (0xaf) gives the "hex:af" that the options case
  // turns into zz. The 0x10000 bit shows that the higher bytes survive a run as well.
  const std::string good = make_store(4, 0x10000 | 175, two_players);
  const struct {
    const char* what;
    std::string store;
    int exec, options;
    bool table_kept;
  } cases[] = {
      {"intact", good, 5, 0x10000 | 175, true},
      {"exec_count unreadable",
       replace_once(good, "\"exec_count\"=hex:04,00,00,00", "\"exec_count\"=hex:04,00,00"), 1, 239,
       false},
      {"options unreadable", replace_once(good, "\"options\"=hex:af", "\"options\"=hex:zz"), 5, 239,
       false},
      {"a name altered", replace_once(good, "\"p01_ndata0\"=hex:62", "\"p01_ndata0\"=hex:63"), 5,
       0x10000 | 175, false},
      {"a record value missing", replace_once(good, "\"p03_data2\"", "\"p03_dataX\""), 5,
       0x10000 | 175, false},
      {"a name without its end", make_store(4, 175, {{std::string(32, 'z'), {50}}}), 5, 175, false},
  };
  for (const auto& c : cases) {
    Sandbox box;
    write_file(box.store(), c.store);
    const Outcome run = run_murel(box, "dump -\n");
    // Stops the whole test rather than this case, because indexing an empty list of dumps below
    // would be undefined.
    ASSERT_EQ(run.dumps.size(), 1u) << c.what << run.err;
    const json& d = run.dumps[0];
    EXPECT_EQ(d["exec_count"], c.exec) << c.what;
    EXPECT_EQ(d["options"], c.options) << c.what;
    const json& table = d["high_scores"];
    if (c.table_kept) {
      EXPECT_EQ(table[0]["name"], "ace");
      EXPECT_EQ(table[0]["score"], 900);
      EXPECT_EQ(table[1]["name"], "bee");
      EXPECT_EQ(table[1]["time"], 1800);
    }
    // A kept table fills rows 0 and 1, so blanks are expected from row 2; a dropped one must be
    // blank from row 0. A blank row's crc is the seed, not zero.
    for (int i = c.table_kept ? 2 : 0; i < 10; ++i) {
      EXPECT_EQ(table[i]["name"], "") << c.what;
      EXPECT_EQ(table[i]["score"], 0) << c.what;
      EXPECT_EQ(table[i]["crc"], CRC_SEED) << c.what;
    }
    EXPECT_EQ(d["current"]["name"], "anonymous");
    // The next save writes the whole store back, intact.
    const Outcome again = run_murel(box, "dump -\n");
    ASSERT_EQ(again.dumps.size(), 1u);
    // Counting goes on from what the first run saved: 5 becomes 6, and a count that fell back to 1
    // becomes 2.
    EXPECT_EQ(again.dumps[0]["exec_count"], c.exec + 1) << c.what;
    EXPECT_EQ(again.dumps[0]["high_scores"], table) << c.what;
  }
}

TEST(Store, FirstRunWritesAllValues) {
  Sandbox box;
  const Outcome run = run_murel(box, "dump -\n");
  ASSERT_EQ(run.dumps.size(), 1u);
  EXPECT_EQ(run.dumps[0]["exec_count"], 1);
  EXPECT_EQ(run.dumps[0]["options"], 239);
  const std::string store = read_file(box.store());
  int values = 0;
  // The comparison adds 1 for a line that starts with a quote, which is how a value line begins;
  // the version line and the bracketed key line add nothing.
  for (const std::string& line : lines_of(store)) values += line.rfind("\"", 0) == 0;
  EXPECT_EQ(values, 162);
  EXPECT_EQ(store.rfind("Windows Registry Editor Version 5.00", 0), 0u);
}

}  // namespace
}  // namespace murel_test

namespace murel_test {
namespace {

// ASCII text as UTF-16 with its byte-order mark.
std::string utf16(const std::string& text, bool big_endian) {
  // The high byte is fixed at zero, so this holds for ASCII input only. 'W' becomes 00 57 in
  // big-endian order and 57 00 in little-endian order.
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : text) {
    out += big_endian ? '\0' : c;
    out += big_endian ? c : '\0';
  }
  return out;
}

// The ASCII text of a file in any of the encodings a store is written in.
std::string ascii_of(const std::string& file) {
  if (file.compare(0, 3, "\xEF\xBB\xBF") == 0) return file.substr(3);
  if (file.compare(0, 2, "\xFF\xFE") != 0 && file.compare(0, 2, "\xFE\xFF") != 0) return file;
  // FF FE marks little-endian text, where the low byte comes first in each pair; after FE FF it
  // comes second.
  const std::size_t low = file[0] == '\xFF' ? 0 : 1;
  std::string s;
  // Starts past the two-byte mark, and the bound leaves out an odd last byte instead of reading
  // beyond the end.
  for (std::size_t i = 2; i + 1 < file.size(); i += 2) s += file[i + low];
  return s;
}

// Expects CRLF input. Finished lines move to `out` and are cut from `text`, so an `eol` just
// written is not searched again; whatever follows the last CRLF is kept as it is.
std::string with_line_ends(std::string text, const std::string& eol) {
  std::string out;
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos; text.erase(0, at + 2)) {
    out += text.substr(0, at) + eol;
  }
  return out + text;
}

// Raises the whole text, hex digits included. The case that uses it puts back the first 36
// characters, which are exactly "Windows Registry Editor Version 5.00", so only what follows that
// line is in capitals. The cast matters because toupper is undefined for negative values.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(Store, WhatWindowsWritesIsReadAndKeptAsItIs) {
  using namespace std::string_literals;
  const std::string crlf = make_store(4, 0x10000 | 175, two_players);
  const std::string exec_line = "\"exec_count\"=hex:04,00,00,00\r\n";
  std::string past_limit = crlf;
  // Pads a good store with newlines to 1,048,577 bytes, so its size is the only thing that can get
  // it rejected.
  past_limit.resize((1u << 20) + 1, '\n');
  const struct {
    const char* what;
    std::string file;
    // When false, the run must look like a first one: count 1, options 239 and blank names.
    bool read;         // the run count, options and table as stored
    // Includes the first letter, so the byte order of the text is checked along with the mark. The
    // UTF-16 entries need the s suffix, since a plain literal would end at its first zero byte.
    std::string head;  // how the saved file starts: its encoding kept
    std::string eol;   // its line ends kept
    bool aside;        // rejected whole, kept as murel.reg.bad
  } cases[] = {
      {"UTF-16LE with CRLF, as regedit exports", utf16(crlf, false), true, "\xFF\xFEW\0"s,
       "\r\0\n\0"s, false},
      {"UTF-16BE with CRLF", utf16(crlf, true), true, "\xFE\xFF\0W"s, "\0\r\0\n"s, false},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + crlf, true, "\xEF\xBB\xBFW", "\r\n", false},
      {"LF line ends", with_line_ends(crlf, "\n"), true, "W", "\n", false},
      {"CR line ends", with_line_ends(crlf, "\r"), true, "W", "\r", false},
      {"names and key in capitals", upper(crlf).replace(0, 36, crlf.substr(0, 36)), true, "W",
       "\r\n", false},
      {"the run count given twice alike", crlf + exec_line, true, "W", "\r\n", false},
      {"a doubled byte-order mark", "\xEF\xBB\xBF\xEF\xBB\xBF" + crlf, false, "W", "\n", true},
      {"UTF-16 cut in the middle of a character", utf16(crlf, false) + "x", false, "W", "\n", true},
      {"one byte past 1 MiB", past_limit, false, "W", "\n", true},
  };
  for (const auto& c : cases) {
    Sandbox box;
    write_file(box.store(), c.file);
    const Outcome run = run_murel(box, "dump -\n");
    ASSERT_EQ(run.dumps.size(), 1u) << c.what << run.err;
    const json& d = run.dumps[0];
    EXPECT_EQ(d["exec_count"], c.read ? 5 : 1) << c.what;
    EXPECT_EQ(d["options"], c.read ? 0x10000 | 175 : 239) << c.what;
    EXPECT_EQ(d["high_scores"][1]["name"], c.read ? "bee" : "") << c.what;

    const std::string saved = read_file(box.store());
    EXPECT_EQ(saved.compare(0, c.head.size(), c.head), 0) << c.what;
    const std::string text = ascii_of(saved);
    // Decodes the expected line end by the same route as the file. For UTF-16BE, head and eol
    // together decode to "W\r\n", and dropping the W leaves "\r\n".
    const std::string eol = ascii_of(c.head + c.eol).substr(1);
    EXPECT_NE(text.find("Version 5.00" + eol + eol + "[HKEY"), std::string::npos) << c.what;
    int values = 0;
    // Counts quotes that directly follow a line end, that is, value lines. The input that gives
    // the run count twice must therefore come back with it once.
    for (std::size_t at = 0; (at = text.find(eol + "\"", at)) != std::string::npos; ++at) ++values;
    EXPECT_EQ(values, 162) << c.what << ": every value once, in the program's own names";
    EXPECT_NE(text.find("\"exec_count\"=hex:0" + std::string(c.read ? "5" : "1")),
              std::string::npos)
        << c.what;
    EXPECT_EQ(fs::exists(box.config() / "murel.reg.bad"), c.aside) << c.what;
    if (c.aside) {
      // Compared inside EXPECT_TRUE, so a mismatch prints the case name and not a megabyte of
      // file.
      EXPECT_TRUE(read_file(box.config() / "murel.reg.bad") == c.file) << c.what;
      EXPECT_NE(run.err.find("kept them as"), std::string::npos) << c.what;
    } else {
      EXPECT_EQ(run.err, "") << c.what;
    }
    // And the saved file reads back whole.
    const Outcome next = run_murel(box, "dump -\n");
    ASSERT_EQ(next.dumps.size(), 1u) << c.what;
    EXPECT_EQ(next.dumps[0]["exec_count"], c.read ? 6 : 2) << c.what;
    EXPECT_EQ(next.dumps[0]["high_scores"], d["high_scores"]) << c.what;
  }
}

// Without --config-dir a run has a store of its own: a first run every
// time, and nothing written where a player's store lives.
TEST(Store, AHeadlessRunWithoutAFolderTouchesNoStore) {
  Sandbox box;
  const fs::path home = box.dir() / "home";
  fs::create_directories(home / ".config" / "Vantoril");
  const std::string players = make_store(4, 175, two_players);
  write_file(home / ".config" / "Vantoril" / "murel.reg", players);
  write_file(box.dir() / "script.txt", "dump -\n");
  // An empty XDG_CONFIG_HOME keeps the tester's own setting out, so HOME decides where a player's
  // store would be.
  const std::string command = "HOME=" + quote(home.string()) +
                              " XDG_CONFIG_HOME= " + quote(MUREL_BINARY) + " --headless --script " +
                              quote((box.dir() / "script.txt").string()) + " >" +
                              quote((box.dir() / "out").string());
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(std::system(command.c_str()), 0);
    const json d = json::parse(read_file(box.dir() / "out"));
    // Reading the player's store would give 5, and keeping anything from the first pass would give
    // 2 in the second.
    EXPECT_EQ(d["exec_count"], 1);
    EXPECT_EQ(d["high_scores"][0]["name"], "");
  }
  EXPECT_EQ(read_file(home / ".config" / "Vantoril" / "murel.reg"), players);
  // One entry means that no lock, backup or other file was left beside the store.
  EXPECT_EQ(std::distance(fs::directory_iterator(home / ".config" / "Vantoril"),
                          fs::directory_iterator()),
            1);
}

// How many times `what` is in `text`.
int count_of(const std::string& text, const std::string& what) {
  // Matches do not overlap, and `what` must not be empty: the position would then stop moving and
  // the loop would not end.
  int n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

TEST(Store, AFolderWhereNothingCanBeKeptIsSaidOnceAtTheStart) {
  Sandbox box;
  write_file(box.dir() / "somefile", "mine");
  write_file(box.dir() / "script.txt", "dump -\n");
  const struct {
    const char* what;
    std::string folder;
    std::string said;
  } cases[] = {
      {"a folder that cannot be made", "/proc/nope", "cannot make the settings folder /proc/nope"},
      {"a file in the folder's place", (box.dir() / "somefile").string(),
       "cannot read the settings in"},
      {"a file above the folder", (box.dir() / "somefile" / "sub").string(),
       "cannot make the settings folder"},
  };
  for (const auto& c : cases) {
    const std::string command =
        quote(MUREL_BINARY) + " --headless --config-dir " + quote(c.folder) + " --script " +
        quote((box.dir() / "script.txt").string()) + " >" + quote((box.dir() / "out").string()) +
        " 2>" + quote((box.dir() / "err").string());
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;
    const std::string err = read_file(box.dir() / "err");
    // The prefix is counted apart from the message, so a second complaint in other words, such as
    // one at save time, fails too.
    EXPECT_EQ(count_of(err, "murel: "), 1) << c.what << "\n" << err;
    EXPECT_EQ(count_of(err, c.said), 1) << c.what << "\n" << err;
    EXPECT_EQ(read_file(box.dir() / "somefile"), "mine") << c.what;
  }
}

// A lock that another process holds for the whole run: one wait and one
// line, and the settings saved all the same.
TEST(Store, ALockHeldElsewhereCostsOneWaitAndLosesNoSave) {
  Sandbox box;
  write_file(box.store(), make_store(4, 175, two_players));
  // The holder reports over `ready` once it has tried the lock; closing `release` later tells it
  // to leave.
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  // The child must close its own copy of the write end of `release`. Otherwise its read would not
  // see end of file, and the parent would wait for it forever.
  if (holder == 0) {
    ::close(release[1]);
    const int fd = ::open((box.config() / "murel.reg.lock").c_str(), O_RDWR | O_CREAT, 0600);
    // The lock belongs to the open descriptor, so it lasts until the child exits.
    const char ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
    if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
    char c;
    while (::read(release[0], &c, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(release[0]);
  // Blocks until the child has answered, so the run below is sure to start with the lock already
  // taken.
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  const Outcome run = run_murel(box, "dump -\n");
  ::close(release[1]);
  ::waitpid(holder, nullptr, 0);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(count_of(run.err, "murel: "), 1) << run.err;
  EXPECT_EQ(count_of(run.err, "cannot take the lock"), 1) << run.err;
  const Outcome next = run_murel(box, "dump -\n");
  ASSERT_EQ(next.dumps.size(), 1u);
  // The store began at 4, the locked-out run makes it 5 and this one 6; a lost save would show 5.
  EXPECT_EQ(next.dumps[0]["exec_count"], 6) << "the locked-out run was not saved";
  EXPECT_EQ(next.dumps[0]["high_scores"][1]["name"], "bee");
}

// Copies of the program starting and saving at once, with a link to
// /dev/null where the lock belongs: every run is counted, none lost.
TEST(Store, CopiesSavingAtOnceThroughALinkedLockLoseNoRun) {
  Sandbox box;
  write_file(box.store(), make_store(4, 175, two_players));
  fs::create_symlink("/dev/null", box.config() / "murel.reg.lock");
  write_file(box.dir() / "script.txt", "frames 5\n");
  const std::string command =
      quote(MUREL_BINARY) + " --headless --config-dir " + quote(box.config().string()) +
      " --script " + quote((box.dir() / "script.txt").string()) + " >/dev/null 2>/dev/null";
  constexpr int ROUNDS = 3, COPIES = 8;
  for (int round = 0; round < ROUNDS; ++round) {
    std::vector<pid_t> copies;
    // The whole round is forked before any copy is waited for, so that the runs overlap. Two
    // copies that both read 4 and both saved 5 would lose a run.
    for (int i = 0; i < COPIES; ++i) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      // _exit ends the child without running the test program's exit handlers or flushing its
      // copied output buffers.
      if (pid == 0) ::_exit(std::system(command.c_str()) == 0 ? 0 : 1);
      copies.push_back(pid);
    }
    for (pid_t pid : copies) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
  }
  const Outcome next = run_murel(box, "dump -\n");
  ASSERT_EQ(next.dumps.size(), 1u);
  // 4 stored, 3 rounds of 8 copies, and this last run itself make 29.
  EXPECT_EQ(next.dumps[0]["exec_count"], 4 + ROUNDS * COPIES + 1) << "runs were lost";
  EXPECT_EQ(next.dumps[0]["high_scores"][1]["name"], "bee");
  // symlink_status looks at the name itself, so this holds only if the link was replaced by a real
  // file. The next check shows that its target was left alone.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(box.config() / "murel.reg.lock")));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

}  // namespace
}  // namespace murel_test
