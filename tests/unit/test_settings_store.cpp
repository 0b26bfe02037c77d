// The murel.reg store: what survives a save and a load, what a damaged file
// still gives, and that a save that cannot finish leaves the old file whole.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "../support/files.h"
#include "platform/settings_store.h"

namespace murel {
namespace {

namespace fs = std::filesystem;

// The export header, a blank line and the key line with CRLF ends. It stops right after the key
// line's own line end, so a test can append value lines directly and they belong to the key.
const std::string HEAD =
    "Windows Registry Editor Version "
    "5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Vantoril\\murel]\r\n";
// The same opening with LF ends, which is what a store writes when there was no file before.
const std::string HEAD_LF =
    "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Vantoril\\murel]\n";

// Tests put raw bytes in place, let a store work on them, then compare raw bytes again. Nothing
// here parses the format, so a mistake in the store's reader cannot hide one in its writer.
class StoreTest : public ::testing::Test {
 protected:
  fs::path file() const { return dir_ / "murel.reg"; }
  // Binary mode keeps CR and LF exactly as given. The temporary stream is destroyed at the end of
  // the statement, so the text is flushed and the file closed before a store opens it. Earlier
  // content is truncated.
  void put(const std::string& text) const { std::ofstream(file(), std::ios::binary) << text; }
  std::string contents() const {
    std::ifstream in(file(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Every value a fresh store reads from the file as it is now.
  std::map<std::string, std::uint32_t> read_back(const std::vector<std::string>& names) const {
    // A second store object has no memory of earlier writes, so whatever it returns must have come
    // from the disk.
    SettingsStore store(dir_.string());
    std::map<std::string, std::uint32_t> found;
    // A file that cannot be opened gives the same empty map as one with nothing readable in it. A
    // test that must tell the two apart has to call open_read() itself.
    if (!store.open_read()) return found;
    for (const std::string& n : names) {
      std::uint32_t v = 0;
      // A name enters the map only when its read succeeds, so a refused value differs from one
      // that was read as 0.
      if (store.read(n, v)) found[n] = v;
    }
    store.close();
    return found;
  }

  // Must stay declared before dir_, which is a reference obtained from this object. Members are
  // initialised in declaration order.
  murel_support::ScratchDir scratch_{"murel-store"};
  const fs::path& dir_ = scratch_.dir();
};

TEST_F(StoreTest, SaveWritesAnExportInWriteOrderAndReadsItBack) {
  SettingsStore store((dir_ / "new" / "deeper").string());  // folders made on demand
  ASSERT_TRUE(store.create());
  EXPECT_TRUE(store.write("options", 0xEF));
  EXPECT_TRUE(store.write("exec_count", 5));
  // Bytes go out lowest first, so 0xDEADBEEF must appear as ef,be,ad,de. Four different bytes
  // reveal any swap.
  EXPECT_TRUE(store.write("p09_data7", 0xDEADBEEF));
  EXPECT_TRUE(store.write("exec_count", 6));  // a rewrite keeps its place
  // Writes reach the file at close(), so the text is looked at only after this call.
  store.close();

  // Read by hand because contents() looks in the scratch folder itself, not in the nested one.
  std::ifstream in(dir_ / "new" / "deeper" / "murel.reg", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // A new file is UTF-8 with LF line ends.
  EXPECT_EQ(text.str(), HEAD_LF +
                            "\"options\"=hex:ef,00,00,00\n"
                            "\"exec_count\"=hex:06,00,00,00\n"
                            "\"p09_data7\"=hex:ef,be,ad,de\n");

  SettingsStore again((dir_ / "new" / "deeper").string());
  ASSERT_TRUE(again.open_read());
  std::uint32_t v = 0;
  EXPECT_TRUE(again.read("p09_data7", v));
  EXPECT_EQ(v, 0xDEADBEEFu);
  EXPECT_FALSE(again.read("missing", v));
  EXPECT_FALSE(again.write("options", 1)) << "a store opened for reading takes no writes";
}

TEST_F(StoreTest, CreateKeepsTheValuesNotWrittenAgain) {
  // Here exec_count is left unwritten and options, the second line, is written. That shows both
  // that an untouched value survives and that a rewritten one does not move.
  put(HEAD + "\"exec_count\"=hex:01,00,00,00\r\n\"options\"=hex:ef,00,00,00\r\n");
  SettingsStore store(dir_.string());
  ASSERT_TRUE(store.create());
  // 0x1FF needs a second byte, giving ff,01,00,00.
  store.write("options", 0x1FF);
  store.write("p00_ndata0", 7);
  store.close();
  // Each value keeps its line; a new one is added at the end of the key.
  EXPECT_EQ(contents(), HEAD +
                            "\"exec_count\"=hex:01,00,00,00\r\n"
                            "\"options\"=hex:ff,01,00,00\r\n"
                            "\"p00_ndata0\"=hex:07,00,00,00\r\n");
}

TEST_F(StoreTest, OnlyWellFormedFourByteLinesAreRead) {
  // The bytes 01,02,03,04 read lowest first give 0x04030201. Most cases pair this line with a
  // faulty one to show that one bad line does not spoil its neighbours.
  const std::string good = "\"good\"=hex:01,02,03,04";
  // "readable" is the full set expected from the names "good" and "v". A name with conflicting
  // lines, or with one good and one broken line, gives no value at all, while two equal lines
  // differing only in the case of the name still count as one.
  const struct {
    const char* what;
    std::string text;
    std::map<std::string, std::uint32_t> readable;
  } cases[] = {
      {"plain LF lines",
       "Windows Registry Editor Version 5.00\n\n"
       "[HKEY_CURRENT_USER\\Software\\Vantoril\\murel]\n\"v\"=hex:0A,0b,00,80\n",
       {{"v", 0x80000B0A}}},
      {"a bad hex digit", HEAD + good + "\r\n\"v\"=hex:0g,00,00,00\r\n", {{"good", 0x04030201}}},
      {"three bytes", HEAD + good + "\r\n\"v\"=hex:01,02,03\r\n", {{"good", 0x04030201}}},
      {"five bytes", HEAD + good + "\r\n\"v\"=hex:01,02,03,04,05\r\n", {{"good", 0x04030201}}},
      {"a string", HEAD + good + "\r\n\"v\"=\"abcd\"\r\n", {{"good", 0x04030201}}},
      {"a dword of 7 digits", HEAD + good + "\r\n\"v\"=dword:0000001\r\n", {{"good", 0x04030201}}},
      {"a dword of 9 digits",
       HEAD + good + "\r\n\"v\"=dword:000000001\r\n",
       {{"good", 0x04030201}}},
      {"a qword",
       HEAD + good + "\r\n\"v\"=hex(b):01,00,00,00,00,00,00,00\r\n",
       {{"good", 0x04030201}}},
      {"hex() without its type",
       HEAD + good + "\r\n\"v\"=hex():01,00,00,00\r\n",
       {{"good", 0x04030201}}},
      {"a continuation that never comes",
       HEAD + good + "\r\n\"v\"=hex:01,02,\\",
       {{"good", 0x04030201}}},
      {"a continuation past four bytes",
       HEAD + good + "\r\n\"v\"=hex:01,02,\\\r\n  03,04,\\\r\n  05\r\n",
       {{"good", 0x04030201}}},
      {"a blank inside", HEAD + good + "\r\n\"v\"=hex:01, 02,03,04\r\n", {{"good", 0x04030201}}},
      {"one digit short", HEAD + good + "\r\n\"v\"=hex:1,02,03,04\r\n", {{"good", 0x04030201}}},
      {"a name given twice alike, in another case",
       HEAD + good + "\r\n\"v\"=hex:01,00,00,00\r\n\"V\"=hex:01,00,00,00\r\n",
       {{"good", 0x04030201}, {"v", 1}}},
      {"a name given twice with different bytes",
       HEAD + good + "\r\n\"v\"=hex:01,00,00,00\r\n\"v\"=hex:02,00,00,00\r\n",
       {{"good", 0x04030201}}},
      {"a good line then a broken one",
       HEAD + "\"v\"=hex:01,00,00,00\r\n\"v\"=hex:01\r\n" + good,
       {{"good", 0x04030201}}},
      {"junk lines around",
       HEAD + "junk\r\n;comment\r\n\"unclosed=hex:01,00,00,00\r\n" + good + "\r\n\x01\x02\xff\r\n",
       {{"good", 0x04030201}}},
      {"another key's values",
       HEAD + good +
           "\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n"
           "\"v\"=hex:01,00,00,00\r\n",
       {{"good", 0x04030201}}},
      {"no export header", "[HKEY_CURRENT_USER\\Software\\Vantoril\\murel]\r\n" + good, {}},
      {"a subkey of ours",
       "Windows Registry Editor Version 5.00\r\n\r\n"
       "[HKEY_CURRENT_USER\\Software\\Vantoril\\murel\\sub]\r\n" +
           good,
       {}},
      {"our key deleted",
       "REGEDIT4\r\n\r\n[-HKEY_CURRENT_USER\\Software\\Vantoril\\murel]\r\n" + good,
       {}},
      {"empty", "", {}},
      {"binary", std::string("\0\x89PNG\r\n\x1a\n\0\0\0", 12) + HEAD + good, {}},
  };
  for (const auto& c : cases) {
    put(c.text);
    // Comparing whole maps also catches a "v" that was read when it should have been refused.
    EXPECT_EQ(read_back({"good", "v"}), c.readable) << c.what;
  }
}

TEST_F(StoreTest, EveryWayAnExportWritesAFourByteValueIsRead) {
  // Key line and header are kept apart here so that cases can put blanks around the key, swap the
  // header or open a second section.
  const std::string key = "[HKEY_CURRENT_USER\\Software\\Vantoril\\murel]";
  const std::string v5 = "Windows Registry Editor Version 5.00\r\n\r\n";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"dword, the number", HEAD + "\"v\"=dword:04030201\r\n"},
      {"dword in capitals", HEAD + "\"v\"=DWORD:04030201\r\n"},
      {"hex(4)", HEAD + "\"v\"=hex(4):01,02,03,04\r\n"},
      {"hex(3)", HEAD + "\"v\"=hex(3):01,02,03,04\r\n"},
      {"hex(b) of 4 bytes", HEAD + "\"v\"=HEX(B):01,02,03,04\r\n"},
      {"wrapped over lines", HEAD + "\"v\"=hex:01,02,\\\r\n  03,04\r\n"},
      {"wrapped with blanks after the backslash", HEAD + "\"v\"=hex:01,\\ \r\n\t02,03,\\\r\n04\n"},
      {"blanks after the value", HEAD + "\"v\"=hex:01,02,03,04 \t\r\n"},
      {"the REGEDIT4 header", "REGEDIT4\r\n\r\n" + key + "\r\n\"v\"=hex:01,02,03,04\r\n"},
      {"a blank after the key line", v5 + key + " \r\n\"v\"=hex:01,02,03,04\r\n"},
      {"blanks before the key line", v5 + "\t " + key + "\r\n\"v\"=hex:01,02,03,04\r\n"},
      {"the HKCU short form in lower case",
       v5 + "[hkcu\\software\\vantoril\\MUREL]\r\n\"v\"=hex:01,02,03,04\r\n"},
      {"a second section of the key",
       HEAD + "[HKEY_CURRENT_USER\\Software\\Other]\r\n\"v\"=hex:09,09,09,09\r\n" + key +
           "\r\n\"v\"=hex:01,02,03,04\r\n"},
  };
  for (const auto& c : cases) {
    put(c.text);
    // All spellings must give the same number. In dword form the digits are the number itself,
    // 04030201, while the hex forms list its bytes from the lowest, 01,02,03,04.
    EXPECT_EQ(read_back({"v"}), (std::map<std::string, std::uint32_t>{{"v", 0x04030201}}))
        << c.what;
  }
}

// One file holds many situations at once. A value keeps its dword or hex(4) form but takes the
// spelling of the written name, so "OPTIONS" becomes "options". The wrapped exec_count becomes a
// single line and its later duplicate disappears. The "=-" line of p00_data0 turns into a value,
// and the other keys, notes and strings stay as they were.
TEST_F(StoreTest, ASaveRewritesOnlyTheLinesOfItsValuesInTheirOwnForm) {
  const std::string before =
      "REGEDIT4\r\n"
      "\r\n"
      "; exported by hand\r\n"
      "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
      "\"v\"=hex:09,09,09,09\r\n"
      "\r\n"
      "[hkcu\\Software\\Vantoril\\murel] \r\n"
      "@=\"default\"\r\n"
      "\"OPTIONS\"=dword:000000ef\r\n"
      "; a note in our key\r\n"
      "\"exec_count\"=hex(4):04,00,\\\r\n"
      "  00,00\r\n"
      "\"p00_data0\"=-\r\n"
      "\"notes\"=\"kept\"\r\n"
      "\"exec_count\"=hex(4):04,00,00,00   \r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\Vantoril\\murel\\sub]\r\n"
      "\"options\"=hex:01,01,01,01\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\Vantoril\\murel]\r\n"
      "\"p00_data1\"=hex:01,00\r\n"
      "[-HKEY_CURRENT_USER\\Software\\Gone]\r\n";
  put(before);
  SettingsStore store(dir_.string());
  ASSERT_TRUE(store.create());
  // The write order differs from the order in the file, where options comes first. The expected
  // text keeps the file's order, so lines must be replaced in place.
  store.write("exec_count", 5);
  store.write("options", 0x1EF);
  store.write("p00_data0", 7);
  // Its only line sits in the key's second section and is two bytes long. It is rewritten there,
  // not moved to the first section.
  store.write("p00_data1", 8);
  // A name the file does not have. It goes at the end of the key's first section, ahead of the
  // blank line that closes it.
  store.write("p00_data2", 9);
  ASSERT_TRUE(store.close());
  const std::string after =
      "REGEDIT4\r\n"
      "\r\n"
      "; exported by hand\r\n"
      "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
      "\"v\"=hex:09,09,09,09\r\n"
      "\r\n"
      "[hkcu\\Software\\Vantoril\\murel] \r\n"
      "@=\"default\"\r\n"
      "\"options\"=dword:000001ef\r\n"
      "; a note in our key\r\n"
      "\"exec_count\"=hex(4):05,00,00,00\r\n"
      "\"p00_data0\"=hex:07,00,00,00\r\n"
      "\"notes\"=\"kept\"\r\n"
      "\"p00_data2\"=hex:09,00,00,00\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\Vantoril\\murel\\sub]\r\n"
      "\"options\"=hex:01,01,01,01\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\Vantoril\\murel]\r\n"
      "\"p00_data1\"=hex:08,00,00,00\r\n"
      "[-HKEY_CURRENT_USER\\Software\\Gone]\r\n";
  EXPECT_EQ(contents(), after);
  // The unreadable p00_data1 was a line of the key that could not be read.
  EXPECT_EQ(murel_support::read_file(dir_ / "murel.reg.bad"), before);
  // Reading back covers both sections of the key and the dword form, so the rewritten file is also
  // valid input for the store.
  EXPECT_EQ(read_back({"exec_count", "options", "p00_data0", "p00_data1", "p00_data2"}),
            (std::map<std::string, std::uint32_t>{{"exec_count", 5},
                                                  {"options", 0x1EF},
                                                  {"p00_data0", 7},
                                                  {"p00_data1", 8},
                                                  {"p00_data2", 9}}));

  // In UTF-16, as Windows exports, every byte not rewritten is kept too.
  auto utf16 = [](const std::string& text) {
    // The byte order mark of little-endian UTF-16.
    std::string out = "\xFF\xFE";
    // Each ASCII character becomes itself plus a zero byte, so 'R' turns into 52 00. The zero is
    // added as a char because a "\0" literal would append nothing. This holds only for ASCII text.
    for (char c : text) out += std::string(1, c) + '\0';
    return out;
  };
  // Removes the copy left by the first half, so the UTF-16 run starts with only the file put next.
  fs::remove(dir_ / "murel.reg.bad");
  put(utf16(before));
  SettingsStore wide(dir_.string());
  ASSERT_TRUE(wide.create());
  wide.write("exec_count", 5);
  wide.write("options", 0x1EF);
  wide.write("p00_data0", 7);
  wide.write("p00_data1", 8);
  wide.write("p00_data2", 9);
  ASSERT_TRUE(wide.close());
  // Compared inside EXPECT_TRUE, so a mismatch does not print two long UTF-16 texts.
  EXPECT_TRUE(contents() == utf16(after));
}

// Every case writes the single value v = 7 and follows the line ends already in the file. After a
// value cut off at its backslash, an empty line must come first, or the backslash would join the
// new line to the broken value.
TEST_F(StoreTest, NewValuesGoAtTheEndOfTheKeysFirstSectionOrANewOne) {
  const struct {
    const char* what;
    std::string before, after;
  } cases[] = {
      {"the section ends the file without a line end", HEAD + "\"a\"=hex:01,00,00,00",
       HEAD + "\"a\"=hex:01,00,00,00\r\n\"v\"=hex:07,00,00,00\r\n"},
      {"blank lines and another key after it",
       HEAD + "\"a\"=hex:01,00,00,00\r\n\r\n\r\n[HKEY_CURRENT_USER\\x]\r\n",
       HEAD +
           "\"a\"=hex:01,00,00,00\r\n\"v\"=hex:07,00,00,00\r\n\r\n\r\n[HKEY_CURRENT_USER\\x]\r\n"},
      // Left in the file as it was, it needs no copy aside (which every
      // later save would make again).
      {"a broken line of a value not written", HEAD + "\"other\"=hex:01\r\n",
       HEAD + "\"other\"=hex:01\r\n\"v\"=hex:07,00,00,00\r\n"},
      {"a value cut off after its backslash at the end", HEAD + "\"a\"=hex:01,\\",
       HEAD + "\"a\"=hex:01,\\\r\n\r\n\"v\"=hex:07,00,00,00\r\n"},
      {"an empty section", HEAD + "[HKEY_CURRENT_USER\\x]\r\n",
       HEAD + "\"v\"=hex:07,00,00,00\r\n[HKEY_CURRENT_USER\\x]\r\n"},
      {"no section of the key",
       "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\x]\n\"a\"=hex:01\n",
       "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\x]\n\"a\"=hex:01\n\n"
       "[HKEY_CURRENT_USER\\Software\\Vantoril\\murel]\n\"v\"=hex:07,00,00,00\n"},
      {"only the header", "Windows Registry Editor Version 5.00",
       "Windows Registry Editor Version 5.00\n\n"
       "[HKEY_CURRENT_USER\\Software\\Vantoril\\murel]\n\"v\"=hex:07,00,00,00\n"},
  };
  for (const auto& c : cases) {
    put(c.before);
    SettingsStore store(dir_.string());
    ASSERT_TRUE(store.create()) << c.what;
    store.write("v", 7);
    ASSERT_TRUE(store.close()) << c.what;
    EXPECT_EQ(contents(), c.after) << c.what;
    EXPECT_EQ(read_back({"v"}), (std::map<std::string, std::uint32_t>{{"v", 7}})) << c.what;
    // A copy aside is made only when a broken line of a written value is replaced. Here the broken
    // lines belong to other names and stay in the file.
    EXPECT_FALSE(fs::exists(dir_ / "murel.reg.bad")) << c.what;
  }
}

TEST_F(StoreTest, TheLastThreeDamagedFilesAreKept) {
  std::vector<std::string> damaged;
  for (int i = 0; i < 4; ++i) {
    // One byte is too short to be read, and the digit differs per round, as in hex:02, so the
    // copies can be told apart later.
    damaged.push_back(HEAD + "\"v\"=hex:0" + std::to_string(i) + "\r\n");
    for (int twice = 0; twice < 2; ++twice) {  // a failed save keeps the same file once
      put(damaged.back());
      SettingsStore store(dir_.string());
      ASSERT_TRUE(store.create());
      // Writing v is what replaces the damaged line and so causes the copy aside.
      store.write("v", 1);
      store.close();
    }
  }
  // Rounds 0 to 3 leave 3 as the newest copy, then 2 and 1, and round 0 has dropped out. Had the
  // repeated pass made its own copy, .bad.1 would hold round 3 again.
  EXPECT_EQ(murel_support::read_file(dir_ / "murel.reg.bad"), damaged[3]);
  EXPECT_EQ(murel_support::read_file(dir_ / "murel.reg.bad.1"), damaged[2]);
  EXPECT_EQ(murel_support::read_file(dir_ / "murel.reg.bad.2"), damaged[1]);
  EXPECT_FALSE(fs::exists(dir_ / "murel.reg.bad.3"));
}

TEST_F(StoreTest, HugeOrMissingOrNotAFile) {
  SettingsStore store(dir_.string());
  EXPECT_FALSE(store.open_read()) << "missing";
  std::uint32_t v = 0;
  // Reading after a failed open must simply fail.
  EXPECT_FALSE(store.read("good", v));

  std::string huge = HEAD + "\"good\"=hex:01,02,03,04\r\n";
  // The good line stays intact and only line ends are added, to one byte past the limit, so size
  // alone decides the refusal.
  huge.resize(SettingsStore::MAX_FILE_SIZE + 1, '\n');
  put(huge);
  ASSERT_TRUE(store.open_read()) << "a huge file can be opened...";
  EXPECT_FALSE(store.read("good", v)) << "...but nothing in it is believed";

  fs::remove(file());
  fs::create_directory(file());
  EXPECT_FALSE(store.open_read()) << "a folder in place of the file";
  // It is not the store: it is left alone and nothing is saved over it.
  EXPECT_FALSE(store.create());
  // After a failed create() the store takes no writes, and the close() that follows has nothing to
  // save.
  EXPECT_FALSE(store.write("good", 1));
  store.close();
  EXPECT_TRUE(fs::is_directory(file()));
  // The one entry is the folder itself, so the refused attempt left no lock, temporary file or
  // copy beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(StoreTest, UnfinishedSaveLeavesTheOldFileWhole) {
  const std::string old = HEAD + "\"exec_count\"=hex:03,00,00,00\r\n";
  put(old);
  SettingsStore store(dir_.string());
  ASSERT_TRUE(store.create());
  // Each line takes at least 22 bytes, so 200 of them come to over 4400, far beyond the 512 byte
  // limit set below.
  for (int i = 0; i < 200; ++i) store.write("p" + std::to_string(i), static_cast<std::uint32_t>(i));

  // A file size limit binds root too: the new file cannot be written out,
  // as with a full disk or a crash halfway.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error the store
  // can report.
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be restored without
  // privileges.
  small.rlim_cur = 512;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(store.close());
  // The shutdown saves twice: the failure is said once.
  ASSERT_TRUE(store.create());
  // The same values again, so the second close() fails for the same reason as the first.
  for (int i = 0; i < 200; ++i) store.write("p" + std::to_string(i), static_cast<std::uint32_t>(i));
  EXPECT_FALSE(store.close());
  const std::string said = ::testing::internal::GetCapturedStderr();
  // Limit and handler go back before the checks below, so that these run under normal conditions.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);
  // rfind() finds the last "murel: ". It can be at position 0 only if the output starts with it
  // and it never occurs again.
  EXPECT_EQ(said.rfind("murel: "), 0u) << "said more than once: " << said;
  EXPECT_NE(said.find("cannot save the settings in"), std::string::npos) << said;
  EXPECT_NE(said.find("will not be kept"), std::string::npos) << said;

  EXPECT_EQ(contents(), old);
  // Only the store and its lock file may remain. A half-written new file would show up here.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_TRUE(entry.path().filename() == "murel.reg" ||
                entry.path().filename() == "murel.reg.lock")
        << "left behind: " << entry.path();
  }

  // A folder that cannot exist (its parent is a file): nothing to open.
  SettingsStore nowhere((file() / "sub").string());
  EXPECT_FALSE(nowhere.create());
  EXPECT_FALSE(nowhere.open_read());
  // Closing a store that never opened must not touch the file that stands where its parent folder
  // would be.
  nowhere.close();
  EXPECT_EQ(contents(), old);
}

TEST(StoreFolder, ComesFromTheOptionThenXdgThenHome) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // Copied at once, because setenv() may invalidate what getenv() returned. Later the two pointers
  // serve only to tell whether a variable was set.
  const std::string saved_xdg = xdg ? xdg : "", saved_home = home ? home : "";

  setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
  setenv("HOME", "/h", 1);
  // A folder given by option is returned as it is, with nothing appended, unlike the two
  // fallbacks.
  EXPECT_EQ(SettingsStore::folder_for("/given"), "/given");
  EXPECT_EQ(SettingsStore::folder_for(""), "/x/cfg/Vantoril");
  setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  EXPECT_EQ(SettingsStore::folder_for(""), "/h/.config/Vantoril");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(SettingsStore::folder_for(""), "/h/.config/Vantoril");

  // XDG_CONFIG_HOME is already unset at this point, so it needs restoring only if it existed. HOME
  // still has the test's value and must be removed if it was not set before.
  if (xdg) setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
  if (home)
    setenv("HOME", saved_home.c_str(), 1);
  else
    unsetenv("HOME");
}

}  // namespace
}  // namespace murel
