// Water quality and element vectors.
#pragma once

#include "routine.hpp"

namespace pykel::routines {

using quality_group = RoutineList<>;

} // namespace pykel::routines
