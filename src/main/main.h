// Program entry: the start sequence, the frame loop and the shutdown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "main/command_line.h"
#include "platform/platform.h"

namespace murel {

// Frames stepped and drawn by the loop since start.
extern std::uint32_t frames_stepped;

// Every module's variables back at the values a run starts with, and the
// seams wired; what a fresh process holds before its start.
void reset_program_state();
// How the start sequence ended. (clang-format 14 takes the attribute for
// a part of the name and breaks the braces.)
// clang-format off
enum class [[nodiscard]] StartResult {
  started,         // ready for the frame loop
  failed,          // a step failed and has shown its box
  replay_refused,  // the replay asked for cannot be played; it has said why
};
// clang-format on
// The start sequence up to the frame loop over g_platform. Run after
// reset_program_state().
StartResult start_program(const CommandLine& cmd);
// One turn of the frame loop while the window is active: the game steps
// and a frame is drawn; a frame that cannot be drawn destroys the window.
void step_frame();
// The program over an already made backend: start, loop, shutdown.
int run_program(Platform& platform, const CommandLine& cmd);
// The state as the headless dump shows it: one JSON object.
std::string dump_state();

}  // namespace murel
