// Selections, link geometry and link end nodes.
#pragma once

#include "routine.hpp"

namespace pykel::routines {

using selections_group = RoutineList<>;

} // namespace pykel::routines
