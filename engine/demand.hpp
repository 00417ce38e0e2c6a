// Demand codes, reference date and saving.
#pragma once

#include "routine.hpp"

namespace pykel::routines {

using demand_group = RoutineList<>;

} // namespace pykel::routines
