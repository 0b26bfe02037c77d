// Player records: the checksum, the table order and name entry.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "fake_platform.h"
#include "game/game.h"
#include "platform/platform.h"

namespace murel {
namespace {

// Exercises the high score table and the player record that is inserted into it. fill_table()
// builds entries with valid checksums, table_names() turns the order into one string to compare,
// and intact() recomputes the checksum independently of update_crc(). The tests work on the
// globals high_scores, current_record and GameState: insertion and place lookup come first, then
// the checksum and the byte layout of names, and last the keys of name entry, where Enter leads
// back to insertion.
class RecordsTest : public testing::CoreTest {
 protected:
  // Entry i holds score scores[i] and the name "E<i>".
  void fill_table(const std::uint32_t (&scores)[HIGH_SCORES]) {
    for (int i = 0; i < HIGH_SCORES; ++i) {
      high_scores[i] = {};
      std::snprintf(high_scores[i].name, NAME_SIZE, "E%d", i);
      high_scores[i].score = scores[i];
      update_crc(high_scores[i]);
    }
  }

  std::string table_names() const {
    std::string s;
    for (const PlayerRecord& r : high_scores) s += std::string(r.name) + " ";
    return s;
  }

  static bool intact(const PlayerRecord& r) {
    std::uint32_t x = CRC_SEED;
    PlayerRecord copy = r;
    // Word 7 of the stats is the checksum itself. It is CRC_SEED XORed with the eight name words
    // and the other seven stats, so XORing all sixteen words into the seed leaves 0.
    for (int k = 0; k < 8; ++k) x ^= name_word(copy, k) ^ record_stat(copy, k);
    return x == 0;
  }
};

TEST_F(RecordsTest, InsertionKeepsTheTableSortedAndArrivalOrdered) {
  struct Case {
    std::uint32_t score;
    const char* names;  // after the insertion
  };
  const std::uint32_t scores[HIGH_SCORES] = {100, 90, 90, 70, 60, 50, 40, 30, 20, 10};
  // An equal score goes below the ones already there: 90 lands after E1 and E2, while 91 goes
  // ahead of both. In each case E9 drops off the end.
  const Case cases[] = {
      {1000, "NEW E0 E1 E2 E3 E4 E5 E6 E7 E8 "},
      {90, "E0 E1 E2 NEW E3 E4 E5 E6 E7 E8 "},
      {91, "E0 NEW E1 E2 E3 E4 E5 E6 E7 E8 "},
      {11, "E0 E1 E2 E3 E4 E5 E6 E7 E8 NEW "},
  };
  for (const Case& c : cases) {
    fill_table(scores);
    current_record = {};
    std::strcpy(current_record.name, "NEW");
    current_record.score = c.score;
    current_record.time = 1234;
    GameState = ENTER_NAME;
    fps = 50;
    insert_high_score();
    EXPECT_EQ(table_names(), c.names) << c.score;
    EXPECT_EQ(GameState, WAIT_START);
    // Six seconds at the 50 frames a second set above.
    EXPECT_EQ(state_timer, 300);
    EXPECT_EQ(RedrawFlag, 1);
    // Each entry before NEW takes three characters, such as "E0 ", so the position in the string
    // divided by 3 is the table index: 9 / 3 = 3 for the score 90.
    const int place = static_cast<int>(std::string(c.names).find("NEW")) / 3;
    EXPECT_EQ(high_scores[place].score, c.score);
    EXPECT_EQ(high_scores[place].time, 1234u);
    EXPECT_TRUE(intact(high_scores[place]));
    EXPECT_EQ(current_record.crc, high_scores[place].crc);
  }
}

TEST_F(RecordsTest, ScoreThatBeatsNoEntryChangesNothing) {
  const std::uint32_t scores[HIGH_SCORES] = {100, 90, 80, 70, 60, 50, 40, 30, 20, 10};
  fill_table(scores);
  // Equal to the last entry, which is not enough: a score has to be higher to take a place.
  current_record.score = 10;
  GameState = ENTER_NAME;
  insert_high_score();
  EXPECT_EQ(GameState, ENTER_NAME);
  EXPECT_EQ(table_names(), "E0 E1 E2 E3 E4 E5 E6 E7 E8 E9 ");
  EXPECT_EQ(high_score_place(10), -1);
  EXPECT_EQ(high_score_place(11), 9);
}

TEST_F(RecordsTest, EmptyTableTakesAnyPositiveScoreAtTheTop) {
  reset_scores();
  for (const PlayerRecord& r : high_scores) {
    // With name and stats all zero, nothing is XORed into the seed.
    EXPECT_EQ(r.crc, CRC_SEED);
    EXPECT_TRUE(intact(r));
  }
  EXPECT_EQ(high_score_place(0), -1);
  EXPECT_EQ(high_score_place(1), 0);
}

TEST_F(RecordsTest, ChecksumCoversEveryByteButItsOwnField) {
  PlayerRecord zero{};
  EXPECT_EQ(update_crc(zero), CRC_SEED);

  PlayerRecord r{};
  std::strcpy(r.name, "SOMEBODY");
  for (int k = 0; k < 7; ++k) record_stat(r, k) = 1000u * static_cast<std::uint32_t>(k + 1);
  r.crc = 0xDEADBEEF;
  const std::uint32_t crc = update_crc(r);
  EXPECT_EQ(r.crc, crc);
  r.crc = 12345;
  EXPECT_EQ(update_crc(r), crc) << "the old crc field does not count";
  EXPECT_TRUE(intact(r));

  unsigned char bytes[sizeof(PlayerRecord)];
  std::memcpy(bytes, &r, sizeof r);
  for (std::size_t i = 0; i < offsetof(PlayerRecord, crc); ++i) {
    PlayerRecord changed;
    // Flips one bit, and the same XOR after the copy puts it back, so each pass differs from r in
    // a single byte.
    bytes[i] ^= 0x01;
    std::memcpy(&changed, bytes, sizeof changed);
    bytes[i] ^= 0x01;
    EXPECT_NE(update_crc(changed), crc) << "byte " << i;
  }
}

TEST_F(RecordsTest, NameWordsAreLittleEndian) {
  PlayerRecord r{};
  std::memcpy(r.name, "ABCDEFGH", 8);
  // The last byte of the name is the top byte of word 7.
  r.name[31] = '\x80';
  EXPECT_EQ(name_word(r, 0), 0x44434241u);
  EXPECT_EQ(name_word(r, 1), 0x48474645u);
  EXPECT_EQ(name_word(r, 7), 0x80000000u);
  set_name_word(r, 2, 0x5A595857u);
  EXPECT_EQ(std::string(r.name, 12), "ABCDEFGHWXYZ");
  EXPECT_EQ(name_word(r, 2), 0x5A595857u);
}

TEST_F(RecordsTest, NameCopiesStayWithinThirtyTwoBytes) {
  char src[NAME_SIZE];
  std::memset(src, 'A', NAME_SIZE);  // no NUL at all
  struct {
    char name[NAME_SIZE];
    char guard;
  } dst;
  std::memset(&dst, 'x', sizeof dst);
  copy_name(dst.name, src);
  EXPECT_EQ(std::string(dst.name), std::string(31, 'A'));
  EXPECT_EQ(dst.guard, 'x');

  char shorter[NAME_SIZE] = "BOB";
  char target[NAME_SIZE] = "anonymous";
  copy_name(target, shorter);
  EXPECT_STREQ(target, "BOB");
  // Only "BOB" and its NUL are written, four bytes, so the old text from index 4 on survives.
  EXPECT_EQ(std::memcmp(target + 4, "ymous", 6), 0) << "the tail is left as it was";
}

TEST_F(RecordsTest, NameEditing) {
  GameState = ENTER_NAME;
  current_record.name[0] = '\0';
  // Thirty keys are sent, A to Z and then A to D; typing stops at 26 characters, so the last four
  // are ignored.
  for (int i = 0; i < 30; ++i) edit_name(0x41 + static_cast<std::uint32_t>(i % 26));
  EXPECT_EQ(std::strlen(current_record.name), 26u);
  EXPECT_EQ(std::string(current_record.name), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");

  edit_name(VK_BACK);
  EXPECT_EQ(std::string(current_record.name), "ABCDEFGHIJKLMNOPQRSTUVWXY");
  edit_name(VK_DELETE);
  EXPECT_STREQ(current_record.name, "");
  edit_name(VK_BACK);
  EXPECT_STREQ(current_record.name, "");

  // The key code of the up arrow is 0x26, which is also the character '&'.
  edit_name(VK_UP);  // arrows type what they translate to
  shift_down = 1;
  edit_name(0x31);
  EXPECT_STREQ(current_record.name, "&!");
}

TEST_F(RecordsTest, NameWithoutNulIsNeverReadPastItsEnd) {
  GameState = ENTER_NAME;
  std::memset(current_record.name, 'Q', NAME_SIZE);
  edit_name(0x41);  // full: ignored
  EXPECT_EQ(std::memcmp(current_record.name, std::string(32, 'Q').data(), NAME_SIZE), 0);
  // All 32 bytes count as the length here, so the backspace turns the last one into the missing
  // NUL.
  edit_name(VK_BACK);
  EXPECT_EQ(std::string(current_record.name), std::string(31, 'Q'));
}

TEST_F(RecordsTest, EnterInsertsTheRecord) {
  reset_scores();
  GameState = ENTER_NAME;
  current_record.score = 7;
  std::strcpy(current_record.name, "ME");
  edit_name(VK_RETURN);
  EXPECT_EQ(GameState, WAIT_START);
  EXPECT_STREQ(high_scores[0].name, "ME");
  EXPECT_EQ(high_scores[0].score, 7u);
  // The entry pushed down from the top is still an empty one.
  EXPECT_EQ(high_scores[1].crc, CRC_SEED);
}

}  // namespace
}  // namespace murel
