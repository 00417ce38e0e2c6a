// Tables and unstable elements.
#pragma once

#include "routine.hpp"

namespace pykel::routines {

using tables_group = RoutineList<>;

} // namespace pykel::routines
