// The replay file of format 1 as players and the fuzz corpus keep it: each
// committed replay is read and written back to the very same bytes.
#include <gtest/gtest.h>

#include <filesystem>

#include "../support/files.h"
#include "replay/replay.h"

namespace murel {
namespace {

TEST(ReplayFile, CommittedReplaysReadAndWriteBackByteForByte) {
  const std::filesystem::path seeds = std::filesystem::path(MUREL_SOURCE_DIR) / "fuzz/replay/seeds";
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(seeds)) {
    SCOPED_TRACE(e.path().filename().string());
    const std::string text = murel_support::read_file(e.path());
    Replay replay;
    std::string error;
    ASSERT_TRUE(parse_replay(text, replay, error)) << error;
    EXPECT_EQ(format_replay(replay), text);
    ++files;
  }
  EXPECT_GT(files, 0) << "no replay in " << seeds;
}

}  // namespace
}  // namespace murel
