// Module state written once. A module lists its variables with the values
// a run starts with, each in braces,
//
//   #define BOARD_STATE(X) X(std::int32_t, level, {0}) X(FallingBlock, block, {})
//   BOARD_STATE(MUREL_DEFINE_STATE)
//   void reset_board_state() { BOARD_STATE(MUREL_RESET_STATE) }
//
// so the definitions and the reset come from the same list, and a variable
// added to it is reset with the others. Array types are named through an
// alias (`using History = std::int32_t[4];`).
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace murel {

template <class T, class U>
requires(!std::is_array_v<T>) void restore_state(T& variable, U&& initial) {
  variable = std::forward<U>(initial);
}
template <class T, std::size_t N>
void restore_state(T (&variable)[N], const T (&initial)[N]) {
  for (std::size_t i = 0; i < N; ++i) restore_state(variable[i], initial[i]);
}

}  // namespace murel

#define MUREL_DEFINE_STATE(type, name, ...) type name = __VA_ARGS__;
#define MUREL_RESET_STATE(type, name, ...) ::murel::restore_state(name, type __VA_ARGS__);
