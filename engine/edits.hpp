// Model edits.
#pragma once

#include "routine.hpp"

namespace pykel::routines {

using edits_group = RoutineList<>;

} // namespace pykel::routines
