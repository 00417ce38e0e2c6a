// Result blocks and pressure-dependent demand.
#pragma once

#include "routine.hpp"

namespace pykel::routines {

using results_group = RoutineList<>;

} // namespace pykel::routines
