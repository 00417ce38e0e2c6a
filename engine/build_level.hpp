// The build level of the translation unit being compiled, and the engine interface it calls.
//
// PYKEL_LEVEL is the level's ordinal (0 = 2016 ... 11 = 2025), set by the build for each
// level. It decides the generation of the engine interface (levels up to 2016b call the
// older one) and the form of the entry points whose arguments differ between levels.
#pragma once

#ifndef PYKEL_LEVEL
#error "PYKEL_LEVEL must give the build level's ordinal"
#endif

// The preprocessor cannot compare with the Level enum; these ordinals are tied to it below.
#define PYKEL_LAST_OLDER_LEVEL 2 // 2016b
#define PYKEL_FIRST_RANK_LEVEL 9 // 2022

// The entry points whose C++ signature changes between levels are declared in one form per
// build (entry_points.hpp), chosen by these two.
#define PYKEL_ENGINE_GENERATION (PYKEL_LEVEL <= PYKEL_LAST_OLDER_LEVEL ? 1 : 2)
#define PYKEL_GETINDCAL_WITH_RANK (PYKEL_LEVEL >= PYKEL_FIRST_RANK_LEVEL ? 1 : 0)

#include "entry_points.hpp"
#include "level_enum.hpp"

namespace pykel {

static_assert(PYKEL_LEVEL >= static_cast<int>(Level::L2016) &&
                  PYKEL_LEVEL <= static_cast<int>(Level::L2025),
              "PYKEL_LEVEL is not the ordinal of a build level");
static_assert(PYKEL_LAST_OLDER_LEVEL == static_cast<int>(Level::L2016b),
              "the older engine interface ends with level 2016b");
static_assert(PYKEL_FIRST_RANK_LEVEL == static_cast<int>(Level::L2022),
              "GetIndCal takes the rank from level 2022 on");

inline constexpr Level kLevel = static_cast<Level>(PYKEL_LEVEL);
// Levels 2016 to 2016b call the older engine interface.
inline constexpr bool kOlderInterface = kLevel <= Level::L2016b;

} // namespace pykel
