// Key sequences typed into the terminal and into name entry: any key code,
// Shift held or not, Enter, Backspace, F12, with frames drawn between
// them. Besides the invariants of program.h: an Enter that ends name entry
// has put the current record, checksum intact, into the table.
//
// Input: a header (format, where typing starts, the table and the score to
// name), then one operation a byte, some with an operand byte.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/headless/script.h"
#include "program.h"

namespace murel::fuzz {
namespace {

bool record_intact(const PlayerRecord& r) {
  std::uint32_t x = CRC_SEED;
  for (int k = 0; k < 8; ++k) x ^= name_word(r, k);
  for (int k = 0; k < 8; ++k) x ^= record_stat(const_cast<PlayerRecord&>(r), k);
  return x == 0;
}

// A table of `n` games in order, names of up to 26 bytes of the input
// (a NUL byte stands for 1).
void fill_table(Bytes& in, int n) {
  std::uint32_t score = SCORE_MAX;
  for (int i = 0; i < n; ++i) {
    PlayerRecord& r = high_scores[i];
    r = {};
    const int length = in.byte() % (NAME_TYPED_MAX + 1);
    for (int k = 0; k < length; ++k) {
      const std::uint8_t c = in.byte();
      r.name[k] = static_cast<char>(c != 0 ? c : 1);
    }
    score -= in.word() % 5000;
    r.score = score;
    for (int k = 1; k < 7; ++k) record_stat(r, k) = in.word();
    update_crc(r);
  }
}

// As the game-over rule leaves things for a finished game with `score`.
void finish_game(std::uint32_t score) {
  current_record.score = score;
  const int place = high_score_place(score);
  if (place < 0) {
    GameState = SHOW_STATS;
    return;
  }
  copy_name(current_record.name, high_scores[place].name);
  GameState = ENTER_NAME;
  RedrawFlag = 1;
}

void press(Run& run, std::uint32_t vk) {
  const bool naming = GameState == ENTER_NAME;
  key_down(run, vk);
  key_up(run, vk);
  if (naming && vk == VK_RETURN && GameState != ENTER_NAME) {
    bool found = false;
    for (const PlayerRecord& r : high_scores) {
      found = found || std::memcmp(&r, &current_record, sizeof r) == 0;
    }
    MUREL_FUZZ_CHECK(found, current_record.score);
    MUREL_FUZZ_CHECK(record_intact(current_record), current_record.crc);
  }
}

}  // namespace
}  // namespace murel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace murel;
  using namespace murel::fuzz;
  Bytes in(data, size);
  const std::uint8_t mode = in.byte();
  const int format = mode & 3;
  const bool terminal = (mode & 4) != 0;

  Run run = start_run(format, 0, 1, OPT_DEFAULT, terminal);
  if (run.started && !terminal) {
    reset_to_wait_start();
    fill_table(in, in.byte() % (HIGH_SCORES + 1));
    finish_game(in.dword() % (SCORE_MAX + 1));
    check_invariants(run);
  }
  while (run.started && !run.quit && !in.empty()) {
    const std::uint8_t op = in.byte();
    switch (op % 16) {
      case 8: key_down(run, VK_SHIFT); break;
      case 9: key_up(run, VK_SHIFT); break;
      case 10: press(run, VK_RETURN); break;
      case 11: press(run, VK_BACK); break;
      case 12:
        for (int n = 1 + in.byte() % 8; n > 0; --n) frame(run);
        break;
      case 13: press(run, VK_F12); break;
      case 14: {
        std::uint32_t vk = 0;
        bool shift = false;
        if (headless::us_key_for(static_cast<char>(in.byte()), vk, shift)) {
          if (shift) key_down(run, VK_SHIFT);
          press(run, vk);
          if (shift) key_up(run, VK_SHIFT);
        }
        break;
      }
      case 15: key_down(run, in.byte()); break;
      default: press(run, in.byte()); break;
    }
  }
  stop_program(run);
  return 0;
}
