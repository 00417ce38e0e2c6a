// The build level of the translation unit being compiled, and the engine interface it calls.
//
// PYKEL_LEVEL is the level's ordinal (0 = 2016 ... 11 = 2025), set by the build for each
// level. It decides the generation of the engine interface (levels up to 2016b call the
// older one) and the form of the entry points whose arguments differ between levels.
#pragma once

#ifndef PYKEL_LEVEL
#error "PYKEL_LEVEL must give the build level's ordinal"
#endif

#define PYKEL_ENGINE_GENERATION (PYKEL_LEVEL <= 2 ? 1 : 2)
#define PYKEL_GETINDCAL_WITH_RANK (PYKEL_LEVEL >= 9 ? 1 : 0)

#include "entry_points.hpp"
#include "levels.hpp"

namespace pykel {

inline constexpr Level kLevel = static_cast<Level>(PYKEL_LEVEL);
// Levels 2016 to 2016b call the older engine interface.
inline constexpr bool kOlderInterface = kLevel <= Level::L2016b;

} // namespace pykel
