// What every routine group of the engine binding module includes.
#pragma once

#include "../frame/decl.hpp"
#include "build_level.hpp"
#include "element_types.hpp"
#include "vars.hpp"

namespace pykel {

// The levels whose deliverables offer a routine: from `First` to `Last` inclusive.
template <Level First, Level Last = Level::L2025> struct Levels {
    static constexpr Level first = First;
    static constexpr Level last = Last;
};

// The routines a group header declares, for the routine table.
template <typename... R> struct RoutineList {};

} // namespace pykel
