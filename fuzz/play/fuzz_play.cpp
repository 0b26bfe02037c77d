// Random play: key presses and releases, mouse, joystick, activation and
// menu commands, F12 into and out of the terminal, and many frames each
// stepped and drawn, over every pixel format. The invariants of
// program.h are checked after every message and every frame.
//
// Input: a header (format, joysticks, how the run starts, options, seed),
// then one operation a byte, some with operand bytes.
#include <cstddef>
#include <cstdint>

#include "platform/headless/script.h"
#include "program.h"

namespace murel::fuzz {
namespace {

// The keys the game reacts to, so that most key bytes mean something.
constexpr std::uint32_t GAME_KEYS[] = {
    VK_LEFT,   VK_RIGHT, VK_UP,     VK_DOWN,   VK_DOWN,    'P',    VK_PAUSE, 'S',
    'R',       'D',      'F',       VK_ESCAPE, VK_APPS,    VK_F12, VK_SHIFT, VK_CONTROL,
    VK_RETURN, VK_BACK,  VK_DELETE, '0',       '1',        '3',    '5',      '9',
    'A',       'Z',      VK_SPACE,  VK_TAB,    VK_NUMPAD0, 0xBA,   'Q',      VK_F1,
};
constexpr std::size_t GAME_KEY_COUNT = sizeof GAME_KEYS / sizeof GAME_KEYS[0];

// Bounds the work of one input: drawing frames is what costs.
constexpr int MAX_FRAMES = 1200;

std::uint32_t position(std::uint32_t x, std::uint32_t y) {
  return (x & 0xFFFF) | (y & 0xFFFF) << 16;
}

void run_frames(Run& run, int n, int& budget) {
  for (int i = 0; i < n && budget > 0 && !run.quit; ++i, --budget) frame(run);
}

}  // namespace
}  // namespace murel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace murel;
  using namespace murel::fuzz;
  Bytes in(data, size);
  const std::uint8_t mode = in.byte();
  const int format = mode & 3;
  const int joysticks = (mode >> 2) & 1;
  const int start = (mode >> 3) & 3;
  const std::uint32_t opts = in.word();
  const std::uint32_t seed = in.dword();

  Run run = start_run(format, joysticks, seed, opts, start == 2);
  if (run.started) {
    if (start == 1 || start == 3) reset_to_wait_start();
    if (start == 3) new_game();
    check_invariants(run);
  }
  int budget = MAX_FRAMES;
  while (run.started && !run.quit && !in.empty() && budget > 0) {
    const std::uint8_t op = in.byte();
    const std::uint8_t arg = in.byte();
    const std::uint32_t key = GAME_KEYS[arg % GAME_KEY_COUNT];
    switch (op % 16) {
      case 0:
      case 1:
      case 2:
      case 3:
        key_down(run, key);
        key_up(run, key);
        break;
      case 4: key_down(run, key); break;
      case 5: key_up(run, key); break;
      case 6: run_frames(run, 1 + in.byte() % 64, budget); break;
      case 7: deliver(run, {WM_COMMAND, CMD_ABOUT + in.byte() % 17u, 0}); break;
      case 8: {
        // Drags may run past the window's edges in either direction.
        const std::uint32_t x = in.word(), y = in.word();
        deliver(run, {WM_MOUSEMOVE, in.byte() & 3u, position(x, y)});
        break;
      }
      case 9: {
        static constexpr std::uint32_t buttons[] = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN,
                                                    WM_RBUTTONUP};
        const std::uint8_t b = in.byte();
        const std::uint32_t x = in.word() % 640, y = in.word() % 480;
        deliver(run, {buttons[b & 3], (b >> 2) & 3u, position(x, y)});
        break;
      }
      case 10: {
        const std::uint32_t x = in.word(), y = in.word();
        if (joystick_captured) {
          deliver(run, {MM_JOY1MOVE + static_cast<std::uint32_t>(joystick_id), 0, position(x, y)});
        }
        break;
      }
      case 11:
        if (joystick_captured) {
          const std::uint32_t id = static_cast<std::uint32_t>(joystick_id);
          deliver(run, (arg & 1) ? Message{MM_JOY1BUTTONDOWN + id, 0x0101, 0}
                                 : Message{MM_JOY1BUTTONUP + id, 0x0100, 0});
        }
        break;
      case 12: deliver(run, {WM_ACTIVATE, arg & 1u, 0}); break;
      case 13: {
        // Any virtual-key code at all, pressed or released.
        const std::uint32_t vk = in.byte();
        deliver(run, {(arg & 1) ? WM_KEYDOWN : WM_KEYUP, vk, 0});
        break;
      }
      case 14: {
        std::uint32_t vk = 0;
        bool shift = false;
        if (headless::us_key_for(static_cast<char>(in.byte()), vk, shift)) {
          if (shift) key_down(run, VK_SHIFT);
          key_down(run, vk);
          key_up(run, vk);
          if (shift) key_up(run, VK_SHIFT);
        }
        break;
      }
      case 15: run_frames(run, 16 * (1 + in.byte() % 16), budget); break;
    }
  }
  stop_program(run);
  return 0;
}
