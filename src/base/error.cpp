/*
 * Reports failures through g_platform, which must be set before any call.
 */
#include "base/error.h"

#include "platform/platform.h"

namespace murel {

int report_error(const std::string& text) {
  g_platform->show_cursor();
  g_platform->message_box("Error", text, true);
  return 0;
}

}  // namespace murel
