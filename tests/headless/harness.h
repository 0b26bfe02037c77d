// Runs the real murel binary headless over a script, in a fresh folder of
// its own, and hands back what it left: exit code, event log, dumps, store.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "../support/files.h"

namespace murel_test {

namespace fs = std::filesystem;
using nlohmann::json;

using murel_support::read_file;
using murel_support::write_file;

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A scratch folder removed when the run goes out of scope, with a
// settings folder in it.
class Sandbox : public murel_support::ScratchDir {
 public:
  Sandbox() : ScratchDir("murel-test") { fs::create_directories(config()); }
  fs::path config() const { return dir() / "config"; }
  fs::path store() const { return config() / "murel.reg"; }
};

struct Outcome {
  int exit_code = -1;
  std::string out;  // standard output (dumps to "-")
  std::string err;
  std::string log;          // the event log
  std::vector<json> dumps;  // every line of standard output that is a JSON object

  // Event log lines without their frame numbers, e.g. `box "Error" "..."`.
  std::vector<std::string> events() const {
    std::vector<std::string> out_lines;
    for (const std::string& line : lines_of(log)) {
      const auto space = line.find(' ');
      out_lines.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    return out_lines;
  }
  std::vector<std::string> boxes() const {
    std::vector<std::string> found;
    for (const std::string& e : events()) {
      if (e.rfind("box ", 0) == 0) found.push_back(e.substr(4));
    }
    return found;
  }
};

inline std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs `murel --headless --config-dir <sandbox>/config --log <file> ARGS`
// over `script`.
inline Outcome run_murel(const Sandbox& box, const std::string& script,
                         const std::vector<std::string>& args = {}) {
  const fs::path script_file = box.dir() / "script.txt";
  const fs::path out_file = box.dir() / "stdout.txt";
  const fs::path err_file = box.dir() / "stderr.txt";
  const fs::path log_file = box.dir() / "events.log";
  write_file(script_file, script);
  fs::remove(log_file);
  std::string command = quote(MUREL_BINARY) + " --headless --config-dir " +
                        quote(box.config().string()) + " --log " + quote(log_file.string()) +
                        " --script " + quote(script_file.string());
  for (const std::string& a : args) command += " " + quote(a);
  command += " >" + quote(out_file.string()) + " 2>" + quote(err_file.string()) + " </dev/null";
  const int status = std::system(command.c_str());
  Outcome run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = read_file(out_file);
  run.err = read_file(err_file);
  run.log = read_file(log_file);
  for (const std::string& line : lines_of(run.out)) {
    if (!line.empty() && line[0] == '{') run.dumps.push_back(json::parse(line));
  }
  return run;
}

// A game with the first `drops` blocks dropped into columns chosen by held
// digit keys, then every block into column 1 until one cannot enter; the
// name typed and entered.
inline std::string table_game_script(int drops, const std::string& name) {
  std::string s = "wait WAIT_START\nkey SPACE\nframes 1\n";
  for (int i = 0; i < drops; ++i) {
    const int digit = 1 + (i * 4) % 9;
    s += "down " + std::to_string(digit) + "\nframes 2\nkey DOWN\nup " + std::to_string(digit) +
         "\nframes 40\n";
  }
  s += "down 1\n";
  for (int i = 0; i < 8; ++i) s += "frames 2\nkey DOWN\nframes 40\n";
  s += "up 1\nwait ENTER_NAME 2000\nkey DELETE\ntype " + name + "\nkey ENTER\nframes 2\n";
  return s;
}

}  // namespace murel_test
