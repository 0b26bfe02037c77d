// Program-wide odds and ends: the empty animation step.
#pragma once

namespace murel {

void step_none();

}  // namespace murel
