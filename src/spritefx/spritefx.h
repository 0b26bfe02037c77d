// Transparency and translucency: art prepared once per option change
// (halved, keyed) and the keyed, blended and keyed-blended copies.
#pragma once

#include <cstdint>

namespace murel {

using BlitFn = void (*)(const std::uint8_t* source, std::uint8_t* destination, int width,
                        int height);

struct SpriteFxSet {
  void (*prepare_sprite)(std::uint8_t* converted, const std::uint8_t* source, int count);
  BlitFn keyed;
  BlitFn blended;
  BlitFn keyed_blended;
};
// `wide` allows the copies in 32-byte vectors where the processor has
// them; the 16-byte copies give the same pixels.
SpriteFxSet sprite_fx(std::int32_t format, bool wide = true);

}  // namespace murel
