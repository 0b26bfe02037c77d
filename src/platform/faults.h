// The names of the platform operations a headless run can be told to fail
// (--fail NAME, the script's `fail` command). Here rather than with the
// headless backend, so that the command line refuses a wrong name before
// any backend is made.
#pragma once

#include <string>

namespace murel {

bool is_fault_name(const std::string& name);

}  // namespace murel
