// Calibration, system variables, units and calibration-module results.
#pragma once

#include "routine.hpp"

namespace pykel::routines {

using calibration_group = RoutineList<>;

} // namespace pykel::routines
