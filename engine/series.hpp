// Hydraulic simulation and time series.
#pragma once

#include "routine.hpp"

namespace pykel::routines {

using series_group = RoutineList<>;

} // namespace pykel::routines
