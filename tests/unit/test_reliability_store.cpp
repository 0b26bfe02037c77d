// The store on files made to hurt it: a megabyte of whatever makes a
// line-by-line parser work hardest is read in bounded time, and a save
// never writes a file that its own load would refuse.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/settings_store.h"

namespace murel {
namespace {

namespace fs = std::filesystem;

const std::string HEAD_LF =
    "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_CURRENT_USER\\Software\\Vantoril\\murel]\n";

class HostileFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("murel-hostile-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void put(const std::string& text) const {
    std::ofstream(dir_ / "murel.reg", std::ios::binary) << text;
  }

  fs::path dir_;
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
  // LF lines just under the limit: the same values written back with CRLF
  // would not fit.
  std::string text =
      filled(HEAD_LF, "\"v%07d\"=hex:01,02,03,04\n", SettingsStore::MAX_FILE_SIZE - 64);
  text += "\"exec_count\"=hex:04,00,00,00\n";
  ASSERT_LE(text.size(), SettingsStore::MAX_FILE_SIZE);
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
}

}  // namespace
}  // namespace murel
