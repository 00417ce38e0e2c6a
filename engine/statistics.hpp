// Result statistics.
#pragma once

#include "routine.hpp"

namespace pykel::routines {

using statistics_group = RoutineList<>;

} // namespace pykel::routines
