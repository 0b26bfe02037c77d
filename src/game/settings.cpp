// The stored settings: run count, options and the high-score table, as
// 162 named 4-byte values in the platform's per-user store.

#include <cstdio>
#include <cstring>

#include "game/game.h"
#include "platform/platform.h"

namespace murel {

namespace {

// "p%02d_ndata%d" / "p%02d_data%d"; short enough to stay in the string's
// own buffer.
void value_name(char (&out)[16], bool name_part, int entry, int k) {
  std::snprintf(out, sizeof out, name_part ? "p%02d_ndata%d" : "p%02d_data%d", entry, k);
}

bool read_value(const char* name, std::uint32_t& value) {
  return g_platform->store_read(name, value);
}

bool write_value(const char* name, std::uint32_t value) {
  return g_platform->store_write(name, value);
}

// Reads entry `entry` of the table into `r`: 1 when it is whole, 0 when a
// value cannot be read, -1 when all were read but the checksum fails or the
// name does not end within its 32 bytes.
int load_record(int entry, PlayerRecord& r) {
  std::uint32_t x = CRC_SEED;
  char name[16];
  std::uint32_t value = 0;
  for (int k = 0; k < 8; ++k) {
    value_name(name, true, entry, k);
    if (!read_value(name, value)) return 0;
    set_name_word(r, k, value);
    x ^= value;
  }
  for (int k = 0; k < 8; ++k) {
    value_name(name, false, entry, k);
    if (!read_value(name, value)) return 0;
    record_stat(r, k) = value;
    x ^= value;
  }
  if (x != 0) return -1;
  return std::memchr(r.name, 0, sizeof r.name) != nullptr ? 1 : -1;
}

}  // namespace

Result load_settings() {
  clear_stats(current_record);
  std::memset(current_record.name, 0, sizeof current_record.name);
  std::memcpy(current_record.name, "anonymous", sizeof "anonymous");

  // The base of the next save's merge: a table as the caller's
  // reset_scores leaves it, unless the whole load succeeds.
  settings_base = {};
  settings_base.taken = true;
  for (PlayerRecord& r : settings_base.table) r.crc = CRC_SEED;

  if (!g_platform->store_open_read()) return 0;

  std::uint32_t value = 0;
  if (!read_value("exec_count", value)) {
    exec_count = 1;
    g_platform->store_close();
    return 0;
  }
  exec_count = static_cast<std::int32_t>(value + 1);
  settings_base.exec_count = value;

  if (!read_value("options", value)) {
    options = OPT_DEFAULT;
    g_platform->store_close();
    return 0;
  }
  options = value;

  for (int entry = 0; entry < HIGH_SCORES; ++entry) {
    if (load_record(entry, high_scores[entry]) != 1) {
      g_platform->store_close();
      return 0;
    }
  }
  g_platform->store_close();
  std::memcpy(settings_base.table, high_scores, sizeof high_scores);
  return 1;
}

namespace {

bool same_record(const PlayerRecord& a, const PlayerRecord& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool holds_a_game(const PlayerRecord& r) {
  PlayerRecord empty{};
  empty.crc = CRC_SEED;
  return !same_record(r, empty);
}

bool same_table(const PlayerRecord (&a)[HIGH_SCORES], const PlayerRecord (&b)[HIGH_SCORES]) {
  return std::memcmp(a, b, sizeof a) == 0;
}

template <typename List>
bool contains(const List& list, const PlayerRecord& r) {
  for (const PlayerRecord& e : list) {
    if (same_record(e, r)) return true;
  }
  return false;
}

// What the store holds now, read by the rules of the load.
struct Stored {
  std::uint32_t exec_count = 0;
  std::uint32_t options = 0;
  PlayerRecord table[HIGH_SCORES] = {};
};

// Whether any record value the store holds is that of a game, not of an
// empty entry.
bool store_holds_games() {
  char name[16];
  std::uint32_t value = 0;
  for (int entry = 0; entry < HIGH_SCORES; ++entry) {
    for (int k = 0; k < 16; ++k) {
      value_name(name, k < 8, entry, k % 8);
      if (read_value(name, value) && value != (k == 15 ? CRC_SEED : 0)) return true;
    }
  }
  return false;
}

// 1 when a load would take the store whole; 0 when it would not and the
// store holds nothing a save could lose (no store, a first run's values);
// -1 when a load would fail and empty a table that held games.
int read_stored(Stored& s) {
  bool whole = read_value("exec_count", s.exec_count) && read_value("options", s.options);
  for (int entry = 0; whole && entry < HIGH_SCORES; ++entry) {
    whole = load_record(entry, s.table[entry]) == 1;
  }
  if (whole) return 1;
  return store_holds_games() ? -1 : 0;
}

}  // namespace

void merge_high_scores(const PlayerRecord (&base)[HIGH_SCORES],
                       const PlayerRecord (&mine)[HIGH_SCORES],
                       const PlayerRecord (&theirs)[HIGH_SCORES],
                       PlayerRecord (&out)[HIGH_SCORES]) {
  PlayerRecord list[2 * HIGH_SCORES];
  int n = 0;
  for (const PlayerRecord& r : theirs) {
    if (holds_a_game(r) && !(contains(base, r) && !contains(mine, r))) list[n++] = r;
  }
  for (const PlayerRecord& r : mine) {
    if (!holds_a_game(r) || contains(base, r)) continue;
    bool present = false;
    for (int i = 0; i < n; ++i) present = present || same_record(list[i], r);
    if (present) continue;
    int place = n;
    for (int i = 0; i < n; ++i) {
      if (list[i].score < r.score) {
        place = i;
        break;
      }
    }
    for (int i = n; i > place; --i) list[i] = list[i - 1];
    list[place] = r;
    ++n;
  }
  for (int i = 0; i < HIGH_SCORES; ++i) {
    if (i < n) {
      out[i] = list[i];
    } else {
      out[i] = {};
      out[i].crc = CRC_SEED;
    }
  }
}

int read_stored_table(PlayerRecord (&table)[HIGH_SCORES]) {
  if (!g_platform->store_open_read()) return 0;
  bool ok = true;
  for (int entry = 0; ok && entry < HIGH_SCORES; ++entry) {
    ok = load_record(entry, table[entry]) == 1;
  }
  g_platform->store_close();
  return ok ? 1 : 0;
}

namespace {

// One attempt at the save; false when the store moved on under it (another
// copy saved while this one could not take the lock) and it must be made
// again over what that copy saved.
bool save_once() {
  if (!g_platform->store_create()) return true;
  // What to write: this copy's settings, joined with what the store holds
  // now when it changed since the load.
  std::uint32_t exec = static_cast<std::uint32_t>(exec_count);
  PlayerRecord table[HIGH_SCORES];
  std::memcpy(table, high_scores, sizeof table);
  if (settings_base.taken) {
    Stored now;
    const int got = read_stored(now);
    if (got < 0) g_platform->store_keep_aside();  // games the save would lose
    if (got == 1) {
      exec = now.exec_count + (exec - settings_base.exec_count);
      if (!same_table(now.table, settings_base.table)) {
        if (same_table(high_scores, settings_base.table)) {
          std::memcpy(table, now.table, sizeof table);
        } else {
          merge_high_scores(settings_base.table, high_scores, now.table, table);
        }
      }
    }
  }

  bool ok = write_value("exec_count", exec);
  const bool exec_written = ok;
  ok = ok && write_value("options", options);
  char name[16];
  for (int entry = 0; ok && entry < HIGH_SCORES; ++entry) {
    const PlayerRecord& r = table[entry];
    for (int k = 0; ok && k < 8; ++k) {
      value_name(name, true, entry, k);
      ok = write_value(name, name_word(r, k));
    }
    for (int k = 0; ok && k < 8; ++k) {
      value_name(name, false, entry, k);
      ok = write_value(name, record_stat(table[entry], k));
    }
  }
  const bool closed = g_platform->store_close();
  // The table is saved (or as saved as it gets): its replays follow it.
  record_settings_saved();
  if (!closed) return !g_platform->store_moved_on();
  if (!settings_base.taken) return true;
  // Saved: this copy now holds what the store holds, so that a later save
  // adds nothing twice (the run count in particular).
  if (exec_written) {
    exec_count = static_cast<std::int32_t>(exec);
    settings_base.exec_count = exec;
  }
  if (ok) {
    std::memcpy(high_scores, table, sizeof table);
    std::memcpy(settings_base.table, table, sizeof table);
  }
  return true;
}

}  // namespace

void save_settings() {
  // The store gives up asking after a few rounds and then saves anyway.
  for (int round = 0; round < 4 && !save_once(); ++round) {
  }
}

}  // namespace murel
