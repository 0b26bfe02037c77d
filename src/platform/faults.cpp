/*
 * Accepts a fault name only on an exact, case-sensitive match in one fixed table, so a name the
 * headless backend tests with fails() must be listed here before it can be asked for.
 */
#include "platform/faults.h"

namespace murel {

namespace {

constexpr const char* FAULT_NAMES[] = {
    "register_class",    "create_window",   "capture",           "capture_memory", "display_create",
    "cooperative_level", "primary_surface", "offscreen_surface", "surface_desc",   "lock",
    "lock_lost",         "unlock",          "restore",           "blit",           "blit_lost",
    "art_memory",        "find_resource",   "load_resource",     "store_open",     "store_write",
    "color_model",       "surface_format",
};

}  // namespace

bool is_fault_name(const std::string& name) {
  for (const char* f : FAULT_NAMES) {
    // The std::string operand makes this compare text, not addresses.
    if (name == f) return true;
  }
  return false;
}

}  // namespace murel
