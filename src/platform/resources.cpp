#include "platform/resources.h"

#include "assets/assets.h"

namespace murel {

namespace {

// Constant-initialised: the addresses and sizes are known at link time, so
// the table is ready before any static constructor could ask for it.
constexpr Resource resource_table[] = {
    {RESOURCE_ICON, assets::icon_rgba, sizeof assets::icon_rgba},
    {RESOURCE_WAVE_BLIP, assets::wave_blip, sizeof assets::wave_blip},
    {RESOURCE_WAVE_CLEAR, assets::wave_clear, sizeof assets::wave_clear},
    {RESOURCE_WAVE_SPECIAL, assets::wave_special, sizeof assets::wave_special},
};

}  // namespace

const Resource* find_embedded_resource(int id) {
  for (const Resource& r : resource_table) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

const Resource* embedded_resource_at(const std::uint8_t* data) {
  if (data == nullptr) return nullptr;
  for (const Resource& r : resource_table) {
    if (r.data == data) return &r;
  }
  return nullptr;
}

}  // namespace murel
