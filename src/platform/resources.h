// The program's embedded resources, looked up by their numeric id as both
// backends hand them out: 100 the icon (64 x 64 RGBA), 300 to 302 the WAVE
// images of the blip, clear and special sounds. The table points into the
// arrays of murel_assets, so a resource's data lives for the whole run.
#pragma once

#include "platform/platform.h"

namespace murel {

constexpr int RESOURCE_ICON = 100;
constexpr int RESOURCE_WAVE_BLIP = 300;
constexpr int RESOURCE_WAVE_CLEAR = 301;
constexpr int RESOURCE_WAVE_SPECIAL = 302;

// Null when no resource has this id.
const Resource* find_embedded_resource(int id);
// The resource whose data starts at `data`, null when none does.
const Resource* embedded_resource_at(const std::uint8_t* data);

}  // namespace murel
