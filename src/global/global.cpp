#include "global/global.h"

#include "base/state.h"

namespace murel {

#define GLOBAL_STATE(X)                    \
  X(std::uint32_t, options, {OPT_DEFAULT}) \
  X(std::int32_t, RedrawFlag, {1})         \
  X(std::int32_t, fps, {60})               \
  X(std::int32_t, frame_counter, {0})      \
  X(std::uint32_t, random_state, {1})      \
  X(std::int32_t, shift_down, {0})
GLOBAL_STATE(MUREL_DEFINE_STATE)

// The seams and the recording sink are wiring, not state: main sets them
// and no reset touches them.
Seams seams;
RecordingSink recording;

void reset_global_state() { GLOBAL_STATE(MUREL_RESET_STATE) }

void seed_random(std::uint32_t seed) { random_state = seed; }

std::int32_t next_random() {
  random_state = random_state * 214013u + 2531011u;
  return static_cast<std::int32_t>((random_state >> 16) & 0x7FFF);
}

void next_randoms(std::int32_t* out, int count) {
  // Eight states, each one step ahead of the last, all moved on eight
  // steps at a time: state * 214013^8 + 2531011 * (214013^7 + ... + 1).
  constexpr int kLanes = 8;
  constexpr std::uint32_t kMul = 214013u, kAdd = 2531011u;
  std::uint32_t mul8 = 1, add8 = 0;
  for (int i = 0; i < kLanes; ++i) {
    add8 = add8 * kMul + kAdd;
    mul8 *= kMul;
  }
  std::uint32_t lanes[kLanes];
  std::uint32_t s = random_state;
  for (std::uint32_t& lane : lanes) lane = s = s * kMul + kAdd;
  int n = 0;
  for (; n + kLanes <= count; n += kLanes) {
    random_state = lanes[kLanes - 1];  // the state after draw n + 7
    for (int j = 0; j < kLanes; ++j) {
      out[n + j] = static_cast<std::int32_t>((lanes[j] >> 16) & 0x7FFF);
      lanes[j] = lanes[j] * mul8 + add8;
    }
  }
  for (; n < count; ++n) out[n] = next_random();
}

char translate_key(std::uint32_t key) {
  const std::uint32_t k = key & 0x7F;
  char c;
  switch (k) {
    case 0x09: c = ' '; break;
    case 0x3A: c = ';'; break;
    case 0x3B: c = '='; break;
    case 0x3C: c = ','; break;
    case 0x3D:
    case 0x6D: c = '-'; break;
    case 0x3E:
    case 0x6E: c = '.'; break;
    case 0x3F:
    case 0x6F: c = '/'; break;
    case 0x40: c = '`'; break;
    case 0x5E: c = '\''; break;
    case 0x6A: c = '*'; break;
    case 0x6B: c = '+'; break;
    case 0x6C: c = '|'; break;
    default:
      if (k >= VK_NUMPAD0 && k <= VK_NUMPAD0 + 9) {
        c = static_cast<char>('0' + (k - VK_NUMPAD0));
      } else {
        c = static_cast<char>(k);
      }
      break;
  }
  if (!shift_down) return c;
  switch (c) {
    case '\'': return '"';
    case ',': return '<';
    case '-': return '_';
    case '.': return '>';
    case '/': return '?';
    case '0': return ')';
    case '1': return '!';
    case '2': return '@';
    case '3': return '#';
    case '4': return '$';
    case '5': return '%';
    case '6': return '^';
    case '7': return '&';
    case '8': return '*';
    case '9': return '(';
    case ';': return ':';
    case '=': return '+';
    case '\\': return '|';
    case '`': return '~';
    default: return c;
  }
}

// Installed as the animation step when no animated background runs, so the
// frame composer can step unconditionally.
void step_none() {}

int report_error(const std::string& text) {
  g_platform->show_cursor();
  g_platform->message_box("Error", text, true);
  return 0;
}

}  // namespace murel
