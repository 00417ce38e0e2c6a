// Controls.
#pragma once

#include "routine.hpp"

namespace pykel::routines {

using controls_group = RoutineList<>;

} // namespace pykel::routines
