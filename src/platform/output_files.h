// The files a run was asked to write (--record and its photos, --exit-dump,
// --log, --video): one that could not be written whole is said once on
// standard error, naming it, and makes the run end with exit code 5 (after
// the settings are saved as usual). Call report_output_failure() wherever
// such a write, flush or close fails; run_program() turns it into the code.
#pragma once

#include <string>

namespace murel {

// "murel: cannot write PATH: WHY" once for each path; later calls for the
// same path say nothing more.
void report_output_failure(const std::string& path, const std::string& why);
// Whether any output of this run failed.
bool output_failed();
// Forgets them (a new run in the same process starts clean).
void clear_output_failures();

}  // namespace murel
