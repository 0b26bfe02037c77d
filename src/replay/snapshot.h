// The state a replay starts from: every module variable a game's frames
// read that new_game does not set, described once in REPLAY_STATE. The
// description makes the snapshot's fields, its capture at new_game, its
// restore when a replay begins, and the lines of the replay file that
// carry it, written and read (replay_file.cpp), in the file's order.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <tuple>
#include <vector>

#include "bgfx/bgfx.h"
#include "game/game.h"
#include "global/global.h"
#include "input/input.h"
#include "term/term.h"
#include "windoze/windoze.h"

namespace murel {

// One entry per variable, in the order of the file:
//
//   F(line, field, variable, Codec)
//
// `line` is the keyword of the file line the value is written on (the
// entries of one line follow each other), `field` its name in GameSnapshot,
// `variable` the module variable (or the part of one) it comes from, and
// `Codec` (in replay_codec, below) how it is captured, restored, written
// and read. A variable added here is recorded, written, read and restored
// with the others; it changes the file, so it comes with a new
// REPLAY_VERSION.
#define REPLAY_STATE(F)                                                                \
  F(random, random_state, random_state, Number<std::uint32_t>)                         \
  F(rate, fps, fps, Number<std::int32_t, 2>)                                           \
  F(rate, max_frames, max_frames, Number<std::int32_t>)                                \
  F(options, options, options, Number<std::uint32_t>)                                  \
  F(exec_count, exec_count, exec_count, Number<std::int32_t>)                          \
  F(frame_counter, frame_counter, frame_counter, Number<std::int32_t>)                 \
  F(timers, state_timer, state_timer, AfterNewGame<Number<std::int32_t>>)              \
  F(timers, drop_timer, drop_timer, AfterNewGame<Number<std::int32_t>>)                \
  F(timers, chain_multiplier, chain_multiplier, AfterNewGame<Number<std::int32_t>>)    \
  F(input, hold_left, hold_left, Number<std::int32_t>)                                 \
  F(input, hold_right, hold_right, Number<std::int32_t>)                               \
  F(input, hold_up, hold_up, Number<std::int32_t>)                                     \
  F(input, hold_down, hold_down, Number<std::int32_t>)                                 \
  F(input, shift_down, shift_down, Number<std::int32_t, 0, 1>)                         \
  F(input, saved_state, saved_state, Number<std::int32_t>)                             \
  F(input, mouse_buttons, mouse_buttons, Masked<3>)                                    \
  F(input, cursor_x, cursor_pos.x, Number<std::int32_t>)                               \
  F(input, cursor_y, cursor_pos.y, Number<std::int32_t>)                               \
  F(joystick, joystick_available, joystick_available, Flag)                            \
  F(joystick, joystick_captured, joystick_captured, Flag)                              \
  F(joystick, joystick_id, joystick_id, Flag)                                          \
  F(window, window_active, window_active, Number<std::int32_t>)                        \
  /* The viewer's window stays where the viewer's window system put it. */             \
  F(window, window_x, window_pos.x, NotRestored<Number<std::int32_t>>)                 \
  F(window, window_y, window_pos.y, NotRestored<Number<std::int32_t>>)                 \
  F(table, table, high_scores, Rows<Record, HIGH_SCORES>)                              \
  /* The terminal, which a player may open in the middle of a game. */                 \
  F(console, console_mode, console_mode,                                               \
    Number<std::int32_t, CONSOLE_NORMAL, CONSOLE_BLUE_SCREEN>)                         \
  F(console, top_line, top_line, Number<std::int32_t, 0, CONSOLE_LINES - 1>)           \
  F(console, prompt_length, prompt_length, Number<std::int32_t, 0, CONSOLE_INPUT_MAX>) \
  F(console, edit_file, edit_file, Number<std::int32_t, 0, FILE_COUNT - 1>)            \
  F(console, edit_step, edit_step, Number<std::int32_t, -1, 6>)                        \
  F(console, edit_record, edit_record, RecordIndex)                                    \
  F(line, console_ring, console_ring, Rows<Text, CONSOLE_LINES>)                       \
  F(history, history_line, history_line, Text)                                         \
  F(argument, argument_buffer, argument_buffer, Text)                                  \
  /* The animated backgrounds draw from the same generator. The fractal's */           \
  /* draws take a remainder by the map count; its points and speeds stay  */           \
  /* in the ranges its own steps keep them in.                            */           \
  F(animation, map_count, map_count, Number<std::int32_t, 2, 3>)                       \
  F(animation, step_count, step_count, Number<std::int32_t, 0>)                        \
  F(animation, wind_start_x, wind.start_x, Number<std::int32_t, -16, 16>)              \
  F(animation, wind_start_y, wind.start_y, Number<std::int32_t, -16, 16>)              \
  F(animation, wind_target_x, wind.target_x, Number<std::int32_t, -16, 16>)            \
  F(animation, wind_target_y, wind.target_y, Number<std::int32_t, -16, 16>)            \
  F(map, maps, maps, Rows<Map, 3>)                                                     \
  F(swarm, swarm, std::tie(swarm_vx, swarm_vy), Swarm)                                 \
  F(particles, particles, particles, Particles)

// ---- How each kind of value is carried -------------------------------------
// A codec has the stored `type`, `capture` (from the variable, with the
// snapshot captured so far), `restore` (into the variable), `write` and
// `read` (with the snapshot read so far; false when the file is wrong).
namespace replay_codec {

// The entries of the particle field an animated background uses.
inline int entries_in_use(std::uint32_t options) {
  switch (options & OPT_ANIM_MASK) {
    case OPT_ANIM_FRACTAL: return PARTICLES;
    case OPT_ANIM_DUST: return 1024;
    case OPT_ANIM_SWARM: return 4 * SWARM_SIZE;
    default: return 0;
  }
}

struct Codec {
  static constexpr bool rows = false;            // one file line per element
  static constexpr bool after_new_game = false;  // new_game sets it: restored after
  static constexpr bool restored = true;
};

template <class T, std::int64_t Low = std::numeric_limits<T>::min(),
          std::int64_t High = std::numeric_limits<T>::max()>
struct Number : Codec {
  using type = T;
  template <class V, class S>
  static void capture(type& out, const V& variable, const S&) {
    out = static_cast<T>(variable);
  }
  template <class V>
  static void restore(V&& variable, const type& value) {
    variable = value;
  }
  template <class W>
  static void write(W& w, const type& value) {
    w.num(value);
  }
  template <class R, class S>
  static bool read(R& in, type& out, const S&) {
    return in.get(Low, High, out);
  }
};

// Held as 0 or 1, whatever nonzero value the variable has.
struct Flag : Number<std::int32_t, 0, 1> {
  template <class V, class S>
  static void capture(type& out, const V& variable, const S&) {
    out = variable != 0;
  }
};

// Only the bits of `Mask`.
template <std::uint32_t Mask>
struct Masked : Number<std::uint32_t, 0, Mask> {
  template <class V, class S>
  static void capture(std::uint32_t& out, const V& variable, const S&) {
    out = variable & Mask;
  }
};

template <class C>
struct AfterNewGame : C {
  static constexpr bool after_new_game = true;
};

template <class C>
struct NotRestored : C {
  static constexpr bool restored = false;
};

// A variable held as a copy of itself.
template <class T>
struct Copied : Codec {
  using type = T;
  template <class S>
  static void capture(type& out, const T& variable, const S&) {
    out = variable;
  }
  static void restore(T& variable, const type& value) { variable = value; }
};

struct Record : Copied<PlayerRecord> {
  template <class W>
  static void write(W& w, const type& value) {
    w.record(value);
  }
  template <class R, class S>
  static bool read(R& in, type& out, const S&) {
    return in.record(out);
  }
};

// A NUL-terminated line of the terminal; its last byte is always NUL.
struct Text : Codec {
  using type = std::array<char, CONSOLE_LINE_SIZE>;
  template <class S>
  static void capture(type& out, const char (&variable)[CONSOLE_LINE_SIZE], const S&) {
    std::memcpy(out.data(), variable, CONSOLE_LINE_SIZE);
    out.back() = 0;
  }
  static void restore(char (&variable)[CONSOLE_LINE_SIZE], const type& value) {
    std::memcpy(variable, value.data(), CONSOLE_LINE_SIZE);
  }
  template <class W>
  static void write(W& w, const type& value) {
    w.hex(value.data(), CONSOLE_LINE_SIZE);
  }
  template <class R, class S>
  static bool read(R& in, type& out, const S&) {
    return in.hex(out.data(), CONSOLE_LINE_SIZE, false);
  }
};

// The record being edited as its place: -1 none, 0 to 9 the table, 10 the
// current game.
struct RecordIndex : Number<std::int32_t, -1, HIGH_SCORES> {
  template <class S>
  static void capture(type& out, const PlayerRecord* variable, const S&) {
    out = -1;
    for (int i = 0; i < HIGH_SCORES; ++i) {
      if (variable == &high_scores[i]) out = i;
    }
    if (variable == &current_record) out = HIGH_SCORES;
  }
  static void restore(PlayerRecord*& variable, const type& value) {
    variable = value < 0 ? nullptr : value < HIGH_SCORES ? &high_scores[value] : &current_record;
  }
};

struct Map : Copied<AffineMap> {
  template <class W>
  static void write(W& w, const type& value) {
    for (std::int32_t c : value.c) w.num(c);
    for (std::int32_t d : value.d) w.num(d);
  }
  template <class R, class S>
  static bool read(R& in, type& out, const S&) {
    for (std::int32_t& c : out.c) {
      if (!in.get(0, 2047, c)) return false;
    }
    for (std::int32_t& d : out.d) {
      if (!in.get(-16, 16, d)) return false;
    }
    return true;
  }
};

// Each element on a line of its own, after its index.
template <class C, int N>
struct Rows : Codec {
  static constexpr bool rows = true;
  static constexpr int count = N;
  using element = C;
  using type = std::array<typename C::type, N>;
  template <class V, class S>
  static void capture(type& out, const V& variable, const S& whole) {
    for (int i = 0; i < N; ++i) C::capture(out[i], variable[i], whole);
  }
  template <class V>
  static void restore(V&& variable, const type& value) {
    for (int i = 0; i < N; ++i) C::restore(variable[i], value[i]);
  }
};

// A count, then that many values: the swarm's velocities (vx, vy pairs)
// only while the swarm runs.
struct Swarm : Codec {
  using type = std::vector<std::int32_t>;
  template <class V, class S>
  static void capture(type& out, const V& variable, const S& whole) {
    const auto& [vx, vy] = variable;
    out.clear();
    if ((whole.options & OPT_ANIM_MASK) != OPT_ANIM_SWARM) return;
    for (int i = 0; i < SWARM_SIZE; ++i) {
      out.push_back(vx[i]);
      out.push_back(vy[i]);
    }
  }
  template <class V>
  static void restore(V&& variable, const type& value) {
    auto& [vx, vy] = variable;
    for (std::size_t i = 0; 2 * i + 1 < value.size() && i < SWARM_SIZE; ++i) {
      vx[i] = value[2 * i];
      vy[i] = value[2 * i + 1];
    }
  }
  template <class W>
  static void write(W& w, const type& value) {
    w.num(static_cast<long long>(value.size() / 2));
    for (std::int32_t v : value) w.num(v);
  }
  template <class R, class S>
  static bool read(R& in, type& out, const S& whole) {
    const std::int64_t n = (whole.options & OPT_ANIM_MASK) == OPT_ANIM_SWARM ? SWARM_SIZE : 0;
    std::int64_t count = 0;
    if (!in.number(n, n, count)) return false;
    out.resize(static_cast<std::size_t>(2 * count));
    for (std::size_t i = 0; i < out.size(); ++i) {
      // The leader's speed is kept within 10, the followers' within 12.
      const std::int32_t limit = i < 2 ? 10 : 12;
      if (!in.get(-limit, limit, out[i])) return false;
    }
    return true;
  }
};

// A count, then that many positions (x y): the entries of the particle
// field the animated background uses.
struct Particles : Codec {
  using type = std::vector<std::int32_t>;
  template <class S>
  static void capture(type& out, const ParticleField& variable, const S& whole) {
    const int entries = entries_in_use(whole.options);
    out.resize(static_cast<std::size_t>(2 * entries));
    for (int i = 0; i < entries; ++i) {
      out[2 * static_cast<std::size_t>(i)] = variable.x[i];
      out[2 * static_cast<std::size_t>(i) + 1] = variable.y[i];
    }
  }
  static void restore(ParticleField& variable, const type& value) {
    for (int i = 0; i < PARTICLES; ++i) {
      const std::size_t at = 2 * static_cast<std::size_t>(i);
      const bool kept = at + 1 < value.size();
      variable.x[i] = kept ? value[at] : -1;
      variable.y[i] = kept ? value[at + 1] : -1;
    }
  }
  template <class W>
  static void write(W& w, const type& value) {
    w.num(static_cast<long long>(value.size() / 2));
    for (std::int32_t v : value) w.num(v);
  }
  template <class R, class S>
  static bool read(R& in, type& out, const S& whole) {
    const int entries = entries_in_use(whole.options);
    std::int64_t count = 0;
    if (!in.number(entries, entries, count)) return false;
    out.resize(static_cast<std::size_t>(2 * count));
    for (std::int32_t& v : out) {
      if (!in.get(INT32_MIN, INT32_MAX, v)) return false;
    }
    return true;
  }
};

// The fields, named by the entries and typed by their codecs.
struct SnapshotFields {
#define MUREL_SNAPSHOT_FIELD(line, field, variable, ...) __VA_ARGS__::type field{};
  REPLAY_STATE(MUREL_SNAPSHOT_FIELD)
#undef MUREL_SNAPSHOT_FIELD
};

}  // namespace replay_codec

// Everything a game's frames read that new_game does not set.
struct GameSnapshot : replay_codec::SnapshotFields {};

}  // namespace murel
