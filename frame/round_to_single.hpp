// Rounding of a double to the nearest IEEE single. Shared by the wrapper's 4-byte reals, the
// utility module's results and the stand-in engine's scripted answers; it includes no Python
// header.
#pragma once

#include <cfloat>
#include <cmath>

namespace pykel {

// Round to nearest, as IEEE does: magnitudes from FLT_MAX plus half its last unit on
// (2^128 - 2^103) become infinite, those just above FLT_MAX become FLT_MAX. Both are mapped
// here, so that no conversion of a value beyond the range of float is left to the language.
inline float round_to_single(double d) {
    constexpr double kOverflow = 0x1.ffffffp127; // 2^128 - 2^103
    if (std::isfinite(d) && std::fabs(d) >= kOverflow)
        return d > 0 ? HUGE_VALF : -HUGE_VALF;
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(FLT_MAX))
        return d > 0 ? FLT_MAX : -FLT_MAX;
    return static_cast<float>(d);
}

} // namespace pykel
