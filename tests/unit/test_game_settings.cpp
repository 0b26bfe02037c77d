// The stored settings through a fake store with faults.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "game/game.h"

namespace murel {
namespace {

// Checks that the run count, the options and the high-score table survive a save and a load
// through the fake store, and how both end when the store fails. The helper fills the globals,
// saves them and keeps a copy of the table; tests then wipe the globals or damage the store, load
// again, and compare results, the order of reads and writes, and the number of closes. A load that
// can read the count adds one to it, so a saved 4 comes back as 5.
class SettingsTest : public testing::CoreTest {
 protected:
  // A table with a game in every entry, saved with run count 4.
  void save_a_full_table() {
    for (int i = 0; i < HIGH_SCORES; ++i) {
      PlayerRecord& r = high_scores[i];
      r = {};
      std::snprintf(r.name, NAME_SIZE, "PLAYER %d", i);
      // Every statistic in the table gets its own number, so swapped entries or fields show up:
      // entry 3, statistic 1 is 302. The checksum covers these values and the name, so it is
      // computed last.
      for (int k = 0; k < 7; ++k) record_stat(r, k) = static_cast<std::uint32_t>(100 * i + k + 1);
      update_crc(r);
    }
    exec_count = 4;
    options = 0xABCD0000u | OPT_DEFAULT;
    save_settings();
    saved_.assign(std::begin(high_scores), std::end(high_scores));
  }

  // Needs save_a_full_table first, since saved_ is empty until then.
  bool table_as_saved() const {
    for (int i = 0; i < HIGH_SCORES; ++i) {
      if (std::memcmp(&high_scores[i], &saved_[static_cast<std::size_t>(i)],
                      sizeof(PlayerRecord)) != 0) {
        return false;
      }
    }
    return true;
  }

  // The names in the exact order a save writes and a load reads them: the count, the options, then
  // for each entry eight name words and eight data words, the last being the checksum. Ten entries
  // give 2 + 10 * 16 = 162 names.
  static std::vector<std::string> all_value_names() {
    std::vector<std::string> names = {"exec_count", "options"};
    char name[16];
    for (int e = 0; e < HIGH_SCORES; ++e) {
      for (int k = 0; k < 8; ++k) {
        std::snprintf(name, sizeof name, "p%02d_ndata%d", e, k);
        names.push_back(name);
      }
      for (int k = 0; k < 8; ++k) {
        std::snprintf(name, sizeof name, "p%02d_data%d", e, k);
        names.push_back(name);
      }
    }
    return names;
  }

  std::vector<PlayerRecord> saved_;
};

TEST_F(SettingsTest, FirstRunKeepsTheDefaults) {
  fake.store_present = false;
  std::strcpy(current_record.name, "SOMEONE");
  current_record.score = 9;
  EXPECT_FALSE(load_settings());
  EXPECT_EQ(exec_count, 1);
  EXPECT_EQ(options, OPT_DEFAULT);
  char expected[NAME_SIZE] = "anonymous";
  // Compares the whole field, so leftovers of the old name behind the terminator would fail too.
  EXPECT_EQ(std::memcmp(current_record.name, expected, NAME_SIZE), 0);
  EXPECT_EQ(current_record.score, 0u);
  EXPECT_EQ(fake.store_closes, 0);
}

TEST_F(SettingsTest, SaveWritesTheValuesInOrderAndLoadReadsThemBack) {
  save_a_full_table();
  EXPECT_EQ(fake.store_writes, all_value_names());
  EXPECT_EQ(fake.store.size(), 162u);
  EXPECT_EQ(fake.store["p03_ndata0"], 0x59414C50u);  // "PLAY"
  EXPECT_EQ(fake.store["p03_data1"], 302u);
  EXPECT_EQ(fake.store_closes, 1);

  reset_scores();
  exec_count = 1;
  options = 0;
  EXPECT_TRUE(load_settings());
  EXPECT_EQ(exec_count, 5);
  EXPECT_EQ(options, 0xABCD0000u | OPT_DEFAULT) << "undefined bits are kept";
  EXPECT_TRUE(table_as_saved());
  EXPECT_EQ(fake.store_reads, all_value_names());
  EXPECT_EQ(fake.store_closes, 2);
}

TEST_F(SettingsTest, EmptyTableRoundTrips) {
  reset_scores();
  save_settings();
  EXPECT_TRUE(load_settings());
  // The checksum XORs the record's words into the seed, so an all-zero record keeps the seed
  // itself.
  for (const PlayerRecord& r : high_scores) EXPECT_EQ(r.crc, CRC_SEED);
}

TEST_F(SettingsTest, UnreadableCountOrOptionsFailTheLoad) {
  save_a_full_table();
  struct Case {
    const char* unreadable;
    std::int32_t exec_count;
    std::uint32_t options;
  };
  // The start value of options stays when the count cannot be read.
  const Case cases[] = {{"exec_count", 1, 0x1234}, {"options", 5, OPT_DEFAULT}};
  for (const Case& c : cases) {
    fake.unreadable = {c.unreadable};
    exec_count = 77;
    options = 0x1234;
    const int closes = fake.store_closes;
    EXPECT_FALSE(load_settings()) << c.unreadable;
    EXPECT_EQ(exec_count, c.exec_count) << c.unreadable;
    EXPECT_EQ(options, c.options) << c.unreadable;
    EXPECT_EQ(fake.store_closes, closes + 1) << c.unreadable;
  }
}

TEST_F(SettingsTest, AlteredRecordFailsTheLoadButKeepsCountAndOptions) {
  save_a_full_table();
  // Turns the R of "PLAYER 6" into an S while the stored checksum stays the same.
  fake.store["p06_ndata1"] ^= 0x100;  // one byte of one name
  const int closes = fake.store_closes;
  EXPECT_FALSE(load_settings());
  EXPECT_EQ(exec_count, 5);
  EXPECT_EQ(options, 0xABCD0000u | OPT_DEFAULT);
  EXPECT_EQ(fake.store_closes, closes + 1);
  EXPECT_EQ(fake.store_reads.back(), "p06_data7") << "stops after the bad record";
}

TEST_F(SettingsTest, AnyUnreadableRecordValueFailsTheLoad) {
  // An empty entry whose missing value would leave the previous (zero)
  // value in place, which its checksum would accept.
  reset_scores();
  save_settings();
  fake.store.erase("p09_data3");
  EXPECT_FALSE(load_settings());

  save_a_full_table();
  for (const char* name : {"p00_ndata0", "p04_data7", "p09_ndata5"}) {
    // Replaces the previous name, so each value is tried as the only unreadable one.
    fake.unreadable = {name};
    EXPECT_FALSE(load_settings()) << name;
  }
}

TEST_F(SettingsTest, StoredNameWithoutNulIsRejected) {
  save_a_full_table();
  // Entry 2's name: 32 letters, with a checksum that matches.
  std::uint32_t crc = CRC_SEED;
  for (int k = 0; k < 8; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "p02_ndata%d", k);
    fake.store[name] = 0x41414141u;
    crc ^= 0x41414141u;
  }
  for (int k = 0; k < 7; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "p02_data%d", k);
    crc ^= fake.store[name];
  }
  fake.store["p02_data7"] = crc;
  EXPECT_FALSE(load_settings());

  // The same name with a NUL in its last byte loads.
  fake.store["p02_ndata7"] = 0x00414141u;
  // XOR with the old word takes it out of the checksum and XOR with the new one puts it in, so
  // only the terminator differs from the rejected case.
  fake.store["p02_data7"] = crc ^ 0x41414141u ^ 0x00414141u;
  EXPECT_TRUE(load_settings());
  EXPECT_EQ(std::string(high_scores[2].name), std::string(31, 'A'));
}

TEST_F(SettingsTest, SaveStopsAtTheFirstFailedWrite) {
  fake.failing_write = "p03_data5";
  save_a_full_table();
  const std::vector<std::string> all = all_value_names();
  const auto stop = std::find(all.begin(), all.end(), "p03_data5");
  // The failed write is itself recorded, hence the + 1; nothing after it is attempted.
  EXPECT_EQ(fake.store_writes, std::vector<std::string>(all.begin(), stop + 1));
  EXPECT_EQ(fake.store.count("p03_data6"), 0u);
  EXPECT_EQ(fake.store_closes, 1);

  fake.store_writes.clear();
  fake.store_create_fails = true;
  save_settings();
  EXPECT_TRUE(fake.store_writes.empty());
  // Still 1: a store that could not be created is not closed.
  EXPECT_EQ(fake.store_closes, 1);
}

}  // namespace
}  // namespace murel
