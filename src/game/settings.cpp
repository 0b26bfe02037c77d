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

// Reads entry `entry` of the table; false when a value cannot be read,
// the checksum fails or the name does not end within its 32 bytes.
bool load_record(int entry) {
  PlayerRecord& r = high_scores[entry];
  std::uint32_t x = CRC_SEED;
  char name[16];
  std::uint32_t value = 0;
  for (int k = 0; k < 8; ++k) {
    value_name(name, true, entry, k);
    if (!read_value(name, value)) return false;
    set_name_word(r, k, value);
    x ^= value;
  }
  for (int k = 0; k < 8; ++k) {
    value_name(name, false, entry, k);
    if (!read_value(name, value)) return false;
    record_stat(r, k) = value;
    x ^= value;
  }
  if (x != 0) return false;
  return std::memchr(r.name, 0, sizeof r.name) != nullptr;
}

}  // namespace

int load_settings() {
  clear_stats(current_record);
  std::memset(current_record.name, 0, sizeof current_record.name);
  std::memcpy(current_record.name, "anonymous", sizeof "anonymous");

  if (!g_platform->store_open_read()) return 0;

  std::uint32_t value = 0;
  if (!read_value("exec_count", value)) {
    exec_count = 1;
    g_platform->store_close();
    return 0;
  }
  exec_count = static_cast<std::int32_t>(value + 1);

  if (!read_value("options", value)) {
    options = OPT_DEFAULT;
    g_platform->store_close();
    return 0;
  }
  options = value;

  for (int entry = 0; entry < HIGH_SCORES; ++entry) {
    if (!load_record(entry)) {
      g_platform->store_close();
      return 0;
    }
  }
  g_platform->store_close();
  return 1;
}

void save_settings() {
  if (!g_platform->store_create()) return;
  bool ok = write_value("exec_count", static_cast<std::uint32_t>(exec_count)) &&
            write_value("options", options);
  char name[16];
  for (int entry = 0; ok && entry < HIGH_SCORES; ++entry) {
    const PlayerRecord& r = high_scores[entry];
    for (int k = 0; ok && k < 8; ++k) {
      value_name(name, true, entry, k);
      ok = write_value(name, name_word(r, k));
    }
    for (int k = 0; ok && k < 8; ++k) {
      value_name(name, false, entry, k);
      ok = write_value(name, record_stat(high_scores[entry], k));
    }
  }
  g_platform->store_close();
}

}  // namespace murel
