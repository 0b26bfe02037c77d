// Settings stores written by hand for the tests: value lines, and a whole
// store with the run count, the options and ten records with checksums.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace murel_support {

// The checksum seed of a record: "mrel" little-endian.
constexpr std::uint32_t STORE_CRC_SEED = 0x6C65726Du;

// One value line, `"name"=hex:b0,b1,b2,b3`, ended by `eol`.
inline std::string hex_value(const std::string& name, std::uint32_t v, const char* eol = "\r\n") {
  char line[96];
  std::snprintf(line, sizeof line, "\"%s\"=hex:%02x,%02x,%02x,%02x%s", name.c_str(), v & 0xFF,
                (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24, eol);
  return line;
}

struct StoredRecord {
  std::string name;  // up to 32 bytes
  std::uint32_t stats[7];
};

// A whole store as Windows exports it (CRLF unless `eol` says otherwise);
// entries past `records` are empty, every entry gets its checksum.
inline std::string make_store(std::uint32_t exec, std::uint32_t options,
                              const std::vector<StoredRecord>& records = {},
                              const char* eol = "\r\n") {
  std::string s = std::string("Windows Registry Editor Version 5.00") + eol + eol +
                  "[HKEY_CURRENT_USER\\Software\\Vantoril\\murel]" + eol;
  s += hex_value("exec_count", exec, eol);
  s += hex_value("options", options, eol);
  for (int rr = 0; rr < 10; ++rr) {
    StoredRecord r{};
    if (rr < static_cast<int>(records.size())) r = records[rr];
    unsigned char name[32] = {};
    for (std::size_t i = 0; i < r.name.size() && i < 32; ++i) name[i] = r.name[i];
    std::uint32_t crc = STORE_CRC_SEED;
    char value_name[16];
    for (int k = 0; k < 8; ++k) {
      const std::uint32_t w = name[4 * k] | name[4 * k + 1] << 8 | name[4 * k + 2] << 16 |
                              static_cast<std::uint32_t>(name[4 * k + 3]) << 24;
      crc ^= w;
      std::snprintf(value_name, sizeof value_name, "p%02d_ndata%d", rr, k);
      s += hex_value(value_name, w, eol);
    }
    for (int k = 0; k < 8; ++k) {
      const std::uint32_t v = k < 7 ? r.stats[k] : crc;
      if (k < 7) crc ^= v;
      std::snprintf(value_name, sizeof value_name, "p%02d_data%d", rr, k);
      s += hex_value(value_name, v, eol);
    }
  }
  return s;
}

}  // namespace murel_support
