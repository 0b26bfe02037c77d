// The replay file of format 1 as players, the fuzz corpus and the tests keep
// it: each committed replay is read and written back to the very same bytes.
#include <gtest/gtest.h>

#include <filesystem>

#include "../support/files.h"
#include "replay/replay.h"

namespace murel {
namespace {

TEST(ReplayFile, CommittedReplaysReadAndWriteBackByteForByte) {
  // The fuzzer's seeds (no extension) and the games kept beside the tests.
  const std::filesystem::path source(MUREL_SOURCE_DIR);
  int files = 0;
  for (const char* folder : {"fuzz/replay/seeds", "tests/replays"}) {
    for (const auto& e : std::filesystem::directory_iterator(source / folder)) {
      if (!e.is_regular_file() || e.path().filename().string().starts_with(".")) continue;
      SCOPED_TRACE(e.path().string());
      const std::string text = murel_support::read_file(e.path());
      Replay replay;
      std::string error;
      ASSERT_TRUE(parse_replay(text, replay, error)) << error;
      EXPECT_EQ(format_replay(replay), text);
      ++files;
    }
  }
  EXPECT_GE(files, 2) << "the committed replays are missing";
}

}  // namespace
}  // namespace murel
