// Transparency and translucency: art prepared once per option change
// (halved, keyed) and the keyed, blended and keyed-blended copies.
#pragma once

#include <cstdint>

#include "base/isa.h"
#include "dd/dd.h"

namespace murel {

using BlitFn = void (*)(const std::uint8_t* source, std::uint8_t* destination, int width,
                        int height);

struct SpriteFxSet {
  void (*prepare_sprite)(std::uint8_t* converted, const std::uint8_t* source, int count);
  BlitFn keyed;
  BlitFn blended;
  BlitFn keyed_blended;
  TilesFn keyed_tiles;
  TilesFn blended_tiles;
  TilesFn keyed_blended_tiles;
};
// The copies of the widest instruction set the build has and the processor
// runs, or of `isa`, or the widest usable one narrower than it; every set
// draws the same pixels.
SpriteFxSet sprite_fx(std::int32_t format, Isa isa = widest_isa());

}  // namespace murel
