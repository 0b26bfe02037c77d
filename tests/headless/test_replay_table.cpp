// Every replay committed in the project (the replay fuzzer's seeds and the
// whole games kept in tests/replays/) plays back headless, in each pixel
// format, to exactly its record. A change to the rules, the random
// generator's order or anything the animated backgrounds draw from shows
// here as "differs from its record" and exit 4.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "harness.h"

namespace murel_test {
namespace {

// The seeds are named for what they play, without an extension; the games
// in tests/replays/ are the files a game leaves beside the store.
std::vector<fs::path> committed_replays() {
  const struct {
    const char* folder;
    const char* extension;  // "" any
  } places[] = {{"fuzz/replay/seeds", ""}, {"tests/replays", ".replay"}};
  std::vector<fs::path> found;
  for (const auto& p : places) {
    for (const auto& e : fs::directory_iterator(fs::path(MUREL_SOURCE_DIR) / p.folder)) {
      if (e.is_regular_file() && (!*p.extension || e.path().extension() == p.extension)) {
        found.push_back(e.path());
      }
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The record line's statistics: score, cells, blocks, clusters, max_chain,
// max_cluster, time, crc.
std::vector<std::uint64_t> record_of(const std::string& text) {
  std::istringstream in(text.substr(text.find("\nrecord ") + 8));
  std::string name;
  in >> name;
  std::vector<std::uint64_t> stats(8);
  for (auto& s : stats) in >> s;
  return stats;
}

std::uint32_t options_of(const std::string& text) {
  return static_cast<std::uint32_t>(std::stoul(text.substr(text.find("\noptions ") + 9)));
}

TEST(ReplayTable, EveryCommittedReplayEndsAsRecordedInEachPixelFormat) {
  const std::vector<fs::path> replays = committed_replays();
  bool chain_of_three = false, dust = false;
  for (const fs::path& file : replays) {
    const std::string text = read_file(file);
    chain_of_three = chain_of_three || record_of(text)[4] >= 3;
    dust = dust || (options_of(text) & 384u) == 256u;
    for (const char* format : {"0", "1", "2", "3"}) {
      Sandbox box;
      const Outcome run = run_murel(box, "", {"--replay", file.string(), "--pixel-format", format});
      const std::string what = file.filename().string() + " in pixel format " + format;
      EXPECT_EQ(run.exit_code, 0) << what << ": " << run.err;
      EXPECT_NE(run.err.find("ended as it was recorded"), std::string::npos)
          << what << ": " << run.err;
    }
  }
  // What the table is there to cover: the seeds and at least two whole
  // games, one with a chain of three or more, one over the dust.
  EXPECT_GE(replays.size(), 5u);
  EXPECT_TRUE(chain_of_three) << "no committed replay holds a chain of three";
  EXPECT_TRUE(dust) << "no committed replay plays over the dust";
}

}  // namespace
}  // namespace murel_test
