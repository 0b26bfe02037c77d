/*
 * Brings the display up, locks and unlocks its off-screen surface, and gathers the rectangles
 * drawn between two presentations. init_display creates the platform objects in order, matches the
 * surface's format and picks the routine slots by it; display_ready turns 1 as its last step, and
 * lock_surface refuses until then. The have_ flags record which objects exist, so that release and
 * restore touch those alone. report_display_error releases them and returns 0 for the caller to
 * pass on.
 */
#include <algorithm>
#include <cstdio>

#include "base/formats.h"
#include "base/state.h"
#include "dd/dd.h"
#include "platform/platform.h"

namespace murel {

using FpsHistory = std::int32_t[4];

// One list serves both the definitions and reset_dd_state, so a variable added here is reset as
// well.
#define DD_STATE(X)                        \
  X(std::int32_t, pixel_format, {PF_8888}) \
  X(std::int32_t, surface_pitch, {0})      \
  X(std::uint32_t, surface_restores, {0})  \
  X(std::int32_t, display_ready, {0})      \
  X(RenderSlots, render_slots, {})         \
  X(FpsHistory, fps_history, {})           \
  X(std::int32_t, fps_history_index, {0})  \
  X(std::uint32_t, fps_window_start, {0})  \
  X(std::int32_t, fps_window_frames, {0})  \
  X(DrawnArea, frame_area, {})
DD_STATE(MUREL_DEFINE_STATE)

namespace {

// The platform objects this layer holds.
#define DD_OBJECTS(X)            \
  X(bool, have_display, {false}) \
  X(bool, have_primary, {false}) \
  X(bool, have_offscreen, {false})
DD_OBJECTS(MUREL_DEFINE_STATE)

void release_objects() {
  // Without a display there is nothing to release, so a second call does nothing. The surfaces go
  // before the display.
  if (!have_display) return;
  if (have_primary) g_platform->release_primary();
  if (have_offscreen) g_platform->release_offscreen();
  g_platform->release_display();
  have_primary = have_offscreen = have_display = false;
}

// The format of a surface description, or -1 when it is none of the four.
// The red mask decides which row is tried.
std::int32_t match_format(const SurfaceDesc& d) {
  for (std::int32_t f = 0; f < 4; ++f) {
    const FormatMasks& t = FORMAT_MASKS[f];
    if (d.red_mask != t.red) continue;
    // 8:8:8 and 8:8:8:8 have the same channel positions, so the bit count is what tells them
    // apart; a row that fails here lets the search go on to the next.
    if (d.green_mask == t.green && d.blue_mask == t.blue && d.bit_count == t.bit_count) {
      return f;
    }
  }
  return -1;
}

}  // namespace

const char* pixel_format_name(std::int32_t format) {
  switch (format) {
    case PF_1555: return "1:5:5:5 (16bit)";
    case PF_565: return "5:6:5 (16bit)";
    case PF_888: return "8:8:8 (24bit)";
    case PF_8888: return "8:8:8:8 (32bit)";
    default: return "";
  }
}

// Marks the display unready and releases its objects before the box is shown. Box text past 159
// characters is cut.
int report_display_error(std::uint32_t code, const std::string& text) {
  display_ready = 0;
  release_objects();
  g_platform->show_cursor();
  char box[160];
  std::snprintf(box, sizeof box, "Error %08x: %s", code, text.c_str());
  g_platform->message_box("Error", box, true);
  return 0;
}

Result init_display() {
  display_ready = 0;
  have_display = have_primary = have_offscreen = false;
  frame_counter = 0;
  fps_window_frames = 0;
  fps_window_start = g_platform->clock_ms();

  std::uint32_t r = g_platform->display_create();
  if (r != RESULT_OK) return report_display_error(r, "Can not create DirectDraw object.");
  // The flag goes up only after its object is created: if the off-screen surface then fails, the
  // display and the primary surface are released and nothing else.
  have_display = true;
  r = g_platform->set_cooperative_level();
  if (r != RESULT_OK) return report_display_error(r, "Can not set windowed mode.");
  r = g_platform->create_primary_surface();
  if (r != RESULT_OK) return report_display_error(r, "Can not create primary surface.");
  have_primary = true;
  r = g_platform->create_offscreen_surface(SCREEN_WIDTH, SCREEN_HEIGHT);
  if (r != RESULT_OK) return report_display_error(r, "Can not create surface.");
  have_offscreen = true;
  SurfaceDesc desc;
  r = g_platform->get_surface_desc(desc);
  if (r != RESULT_OK) return report_display_error(r, "DDScreen->GetSurfaceDesc()");
  if (!desc.rgb) return report_error("Unsupported color model.");
  const std::int32_t format = match_format(desc);
  if (format < 0) {
    return report_error("Unsupported pixel format, need 16, 24, or 32 bits per pixel.");
  }
  pixel_format = format;
  render_slots.convert_art = seams.art_converter(format);
  render_slots.select_render_slots = seams.slot_selector(format);
  surface_pitch = static_cast<std::int32_t>(desc.pitch);

  // The selector runs first: this function fills only the two slots above, and convert_desktop is
  // null by default.
  render_slots.select_render_slots();
  render_slots.convert_desktop();
  display_ready = 1;
  return 1;
}

int restore_lost_surfaces(const char* what) {
  // Counted before the attempt, so the count also moves when a restore fails.
  ++surface_restores;
  if (have_primary) {
    const std::uint32_t r = g_platform->restore_primary();
    if (r != RESULT_OK) {
      report_display_error(r, "Surfaces lost and can not be restored.");
      return report_error(what);
    }
  }
  if (have_offscreen) {
    const std::uint32_t r = g_platform->restore_offscreen();
    if (r != RESULT_OK) {
      report_display_error(r, "Surfaces lost and can not be restored.");
      return report_error(what);
    }
  }
  return 1;
}

int lock_surface(FrameSurface& surface) {
  if (!display_ready) return report_error("DirectDraw not initialized.");
  // A lost surface is restored and the lock tried again; any other failure ends the loop with the
  // error box.
  for (;;) {
    const std::uint32_t r = g_platform->lock_surface(surface.pixels);
    if (r == RESULT_OK) return 1;
    if (r != RESULT_SURFACE_LOST) return report_display_error(r, "Can not lock screen.");
    if (!restore_lost_surfaces("Can not lock screen")) return 0;
  }
}

int unlock_surface() {
  const std::uint32_t r = g_platform->unlock_surface();
  if (r != RESULT_OK) return report_display_error(r, "Can not unlock screen.");
  return 1;
}

void release_display() {
  display_ready = 0;
  release_objects();
}

// Resets the variables alone: the have_ flags drop without a release, so release_display has to
// come first while objects are held.
void reset_dd_state() {
  DD_STATE(MUREL_RESET_STATE)
  DD_OBJECTS(MUREL_RESET_STATE)
}

void note_drawn(int x, int y, int width, int height) {
  DrawnArea& a = frame_area;
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  // The sum is taken in 64 bits so that a large width cannot overflow. With x = 630 and width 32,
  // x1 is 640 and 10 columns are kept.
  const int x1 = static_cast<int>(std::min<std::int64_t>(std::int64_t{x} + width, SCREEN_WIDTH));
  const int y1 = static_cast<int>(std::min<std::int64_t>(std::int64_t{y} + height, SCREEN_HEIGHT));
  if (a.whole || x1 <= x0 || y1 <= y0) return;
  if (a.count == DrawnArea::kMaxRects) {
    note_drawn_whole();
    return;
  }
  a.rects[a.count++] = {x0, y0, x1 - x0, y1 - y0};
}

void note_drawn_whole() {
  // While `whole` is set, note_drawn adds nothing, so the rectangles can be dropped.
  frame_area.whole = true;
  frame_area.count = 0;
}

const DrawnArea& drawn_area() { return frame_area; }

void clear_drawn_area() { frame_area = DrawnArea{}; }

void restore_drawn_area(const DrawnArea& area) { frame_area = area; }

}  // namespace murel
