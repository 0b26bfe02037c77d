// Program entry: the start sequence, the frame loop and the shutdown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace murel {

// Frames stepped and drawn by the loop since start.
extern std::uint32_t frames_stepped;

void shut_down();
// Parses the command line; false with a message in `error` when bad.
bool parse_command_line(const std::vector<std::string>& args, CommandLine& cmd, std::string& error);
extern const char* const USAGE_TEXT;
// The program over an already made backend: start, loop, shutdown.
int run_program(Platform& platform, const CommandLine& cmd);
// The state as the headless dump shows it: one JSON object.
std::string dump_state();

}  // namespace murel
