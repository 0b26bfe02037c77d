/*
 * Remembers each path that could not be written, in a list shared by the three functions:
 * reporting adds and prints a path once, and clearing lets it be reported again.
 */
#include "platform/output_files.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace murel {

namespace {

std::vector<std::string> failed_paths;

}  // namespace

void report_output_failure(const std::string& path, const std::string& why) {
  if (std::find(failed_paths.begin(), failed_paths.end(), path) != failed_paths.end()) return;
  failed_paths.push_back(path);
  std::fprintf(stderr, "murel: cannot write %s: %s\n", path.c_str(), why.c_str());
}

bool output_failed() { return !failed_paths.empty(); }

void clear_output_failures() { failed_paths.clear(); }

}  // namespace murel
