// Element counts, identifiers, attributes and element queries.
#pragma once

#include "routine.hpp"

namespace pykel::routines {

using elements_group = RoutineList<>;

} // namespace pykel::routines
