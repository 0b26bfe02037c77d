// Filling RenderSlots: the background, particle and animation routines of
// the drawing modules for a pixel format and the options.

#include "bg/bg.h"
#include "bgfx/bgfx.h"
#include "dd/dd.h"
#include "gfx/gfx.h"

namespace murel {

// The slots are filled from the options as they stand at this call, so a change to the background,
// particle or animation bits reaches them only when this runs again.
void select_render_slots_for(std::int32_t format) {
  render_slots.convert_desktop = desktop_converter(format);
  const BackgroundRoutines bg =
      (options & OPT_BACKGROUND) ? desktop_background(format) : solid_background(format);
  render_slots.draw_background = bg.whole;
  render_slots.draw_background_cell = bg.cell;
  render_slots.draw_background_rect = bg.rect;
  render_slots.draw_background_plain = bg.plain_rect;
  render_slots.background_under = bg.under;
  const ParticleRoutines p = particle_routines(format, (options & OPT_WHITE_PARTICLES) != 0);
  render_slots.draw_particles = p.whole;
  render_slots.draw_particles_cell = p.cell;
  render_slots.draw_particles_rect = p.rect;
  render_slots.mark_particles = p.mark_band;
  // Both animation bits are read as one value: 128 picks the fractal, 256 dust and 384 the swarm.
  // The default options, 239, contain 128 and so pick the fractal. Each init call runs at every
  // selection, before its step routine is installed.
  switch (options & OPT_ANIM_MASK) {
    case OPT_ANIM_FRACTAL:
      init_fractal();
      render_slots.step_animation = step_fractal;
      break;
    case OPT_ANIM_DUST:
      init_dust();
      render_slots.step_animation = step_dust;
      break;
    case OPT_ANIM_SWARM:
      init_swarm();
      render_slots.step_animation = step_swarm;
      break;
    default: render_slots.step_animation = step_none; break;
  }
}

namespace {

// A SlotSelector takes no arguments, so the format is bound at compile time, which gives each
// format its own plain function.
template <std::int32_t Format>
void select_render_slots_variant() {
  select_render_slots_for(Format);
}

constexpr SlotSelector select_variants[4] = {
    select_render_slots_variant<0>, select_render_slots_variant<1>, select_render_slots_variant<2>,
    select_render_slots_variant<3>};

}  // namespace

// `format` must be 0 to 3, since it indexes the table directly.
SlotSelector slot_selector(std::int32_t format) { return select_variants[format]; }

}  // namespace murel
