// The common error box, for every module that can fail.
#pragma once

#include <string>

namespace murel {

// Shows the "Error" box with `text` (cursor made visible first); returns 0,
// so a failing routine can end with `return report_error(...)`.
int report_error(const std::string& text);

}  // namespace murel
