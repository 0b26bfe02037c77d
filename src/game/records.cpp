// Player records, their checksum and the high-score table.

#include <cstring>

#include "game/game.h"

namespace murel {

// Treats a player record as sixteen 32-bit words, eight of name and eight of statistics, whose XOR
// with the seed is zero once update_crc has run; load_record tests exactly that. Typed keys edit
// the name in current_record, and Return stamps the checksum and copies the record into
// high_scores, pushing lower entries down.
std::uint32_t& record_stat(PlayerRecord& r, int k) {
  switch (k) {
    case 0: return r.score;
    case 1: return r.cells;
    case 2: return r.blocks;
    case 3: return r.clusters;
    case 4: return r.max_chain;
    case 5: return r.max_cluster;
    case 6: return r.time;
    case 7: return r.crc;
    default: {
      // No such statistic: hand out a scratch word so a stray index
      // neither reads nor writes the record.
      static std::uint32_t scratch;
      scratch = 0;
      return scratch;
    }
  }
}

std::uint32_t name_word(const PlayerRecord& r, int k) {
  if (k < 0 || k >= NAME_SIZE / 4) return 0;
  const auto* b = reinterpret_cast<const unsigned char*>(r.name) + 4 * k;
  // Unsigned bytes keep a character above 127 from sign-extending into the higher bytes.
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

void set_name_word(PlayerRecord& r, int k, std::uint32_t w) {
  if (k < 0 || k >= NAME_SIZE / 4) return;
  for (int i = 0; i < 4; ++i) {
    r.name[4 * k + i] = static_cast<char>(static_cast<unsigned char>(w >> (8 * i)));
  }
}

void clear_stats(PlayerRecord& r) {
  for (int k = 0; k < 8; ++k) record_stat(r, k) = 0;
}

void copy_name(char (&dst)[NAME_SIZE], const char (&src)[NAME_SIZE]) {
  // The cap of 31 keeps the NUL inside dst.
  const std::size_t n = strnlen(src, NAME_SIZE - 1);
  std::memmove(dst, src, n);
  dst[n] = '\0';
}

std::uint32_t update_crc(PlayerRecord& r) {
  std::uint32_t x = CRC_SEED;
  for (int k = 0; k < NAME_SIZE / 4; ++k) x ^= name_word(r, k);
  // Stops before statistic 7, the checksum itself, so a second call gives the same result.
  for (int k = 0; k < 7; ++k) x ^= record_stat(r, k);
  r.crc = x;
  return x;
}

int high_score_place(std::uint32_t score) {
  for (int i = 0; i < HIGH_SCORES; ++i) {
    // Strictly below, so a tie ranks under the earlier entry and a score of 0 never places.
    if (high_scores[i].score < score) return i;
  }
  return -1;
}

void insert_high_score() {
  const int place = high_score_place(current_record.score);
  if (place < 0) return;
  update_crc(current_record);
  // Runs from the bottom up so no entry is overwritten before it is copied; the last one drops
  // out.
  for (int i = HIGH_SCORES - 2; i >= place; --i) high_scores[i + 1] = high_scores[i];
  high_scores[place] = current_record;
  GameState = WAIT_START;
  // Six seconds in frames: 360 at 60 fps.
  state_timer = static_cast<std::int32_t>(6u * static_cast<std::uint32_t>(fps));
  RedrawFlag = 1;
  record_game_placed();
}

void edit_name(std::uint32_t key) {
  char* name = current_record.name;
  const std::size_t length = strnlen(name, NAME_SIZE);
  switch (key) {
    case VK_BACK:
      if (length > 0) name[length - 1] = '\0';
      break;
    case VK_RETURN: insert_high_score(); break;
    case VK_DELETE: name[0] = '\0'; break;
    default:
      // Length is at most 25 here, so the NUL lands at index 26 or lower.
      if (length < static_cast<std::size_t>(NAME_TYPED_MAX)) {
        name[length] = translate_key(key);
        name[length + 1] = '\0';
      }
      break;
  }
}

void reset_scores() {
  for (PlayerRecord& r : high_scores) {
    std::memset(r.name, 0, sizeof r.name);
    clear_stats(r);
    // With every other word zero, the checksum is the seed alone, so load_record accepts an empty
    // entry.
    r.crc = CRC_SEED;
  }
}

}  // namespace murel
