#include "global/global.h"

namespace murel {

// Installed as the animation step when no animated background runs, so the
// frame composer can step unconditionally.
void step_none() {}

}  // namespace murel
