// The settings store across runs: what each kind of damage costs, read back
// through the next run's dump.
#include <gtest/gtest.h>

#include <cstdio>

#include "game/game.h"
#include "harness.h"

namespace murel_test {
namespace {

using murel::CRC_SEED;

std::string hex_value(const std::string& name, std::uint32_t v) {
  char line[96];
  std::snprintf(line, sizeof line, "\"%s\"=hex:%02x,%02x,%02x,%02x\r\n", name.c_str(), v & 0xFF,
                (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
  return line;
}

struct StoredRecord {
  std::string name;  // up to 32 bytes
  std::uint32_t stats[7];
};

// A whole store: run count, options and ten records with their checksums.
std::string make_store(std::uint32_t exec, std::uint32_t options,
                       const std::vector<StoredRecord>& records) {
  std::string s =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Vantoril\\murel]\r\n";
  s += hex_value("exec_count", exec);
  s += hex_value("options", options);
  for (int rr = 0; rr < 10; ++rr) {
    StoredRecord r{};
    if (rr < static_cast<int>(records.size())) r = records[rr];
    unsigned char name[32] = {};
    for (std::size_t i = 0; i < r.name.size() && i < 32; ++i) name[i] = r.name[i];
    std::uint32_t crc = CRC_SEED;
    char value_name[16];
    for (int k = 0; k < 8; ++k) {
      const std::uint32_t w = name[4 * k] | name[4 * k + 1] << 8 | name[4 * k + 2] << 16 |
                              static_cast<std::uint32_t>(name[4 * k + 3]) << 24;
      crc ^= w;
      std::snprintf(value_name, sizeof value_name, "p%02d_ndata%d", rr, k);
      s += hex_value(value_name, w);
    }
    for (int k = 0; k < 8; ++k) {
      const std::uint32_t v = k < 7 ? r.stats[k] : crc;
      if (k < 7) crc ^= v;
      std::snprintf(value_name, sizeof value_name, "p%02d_data%d", rr, k);
      s += hex_value(value_name, v);
    }
  }
  return s;
}

std::string replace_once(std::string s, const std::string& from, const std::string& to) {
  const auto at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

const std::vector<StoredRecord> two_players = {{"ace", {900, 40, 30, 5, 2, 9, 3600}},
                                               {"bee", {120, 10, 20, 2, 1, 4, 1800}}};

TEST(Store, EachKindOfDamageCostsWhatItShould) {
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
    for (int i = c.table_kept ? 2 : 0; i < 10; ++i) {
      EXPECT_EQ(table[i]["name"], "") << c.what;
      EXPECT_EQ(table[i]["score"], 0) << c.what;
      EXPECT_EQ(table[i]["crc"], CRC_SEED) << c.what;
    }
    EXPECT_EQ(d["current"]["name"], "anonymous");
    // The next save writes the whole store back, intact.
    const Outcome again = run_murel(box, "dump -\n");
    ASSERT_EQ(again.dumps.size(), 1u);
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
  for (const std::string& line : lines_of(store)) values += line.rfind("\"", 0) == 0;
  EXPECT_EQ(values, 162);
  EXPECT_EQ(store.rfind("Windows Registry Editor Version 5.00", 0), 0u);
}

}  // namespace
}  // namespace murel_test
