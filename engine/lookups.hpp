// The engine's index of an attribute keyword and of an element given by its identifier, each
// through the entry point of the engine interface this level calls.
#pragma once

#include "build_level.hpp"
#include "entry_points.hpp"

#include <cstdint>

namespace pykel {

// The index of the attribute keyword `sattr`: the engine's 16-bit value, taken with its sign.
inline std::int16_t attribute_index(char* sattr, int len_sattr) {
    if constexpr (kOlderInterface)
        return static_cast<std::int16_t>(low16(cGetIndexAttr(sattr, len_sattr)));
    else
        return static_cast<std::int16_t>(low16(GetIndexAttr(sattr, len_sattr)));
}

// The index of element `sid` of type `typelt`. The engine reads the type from a local copy,
// so a misbehaving engine cannot write into shared storage; the index starts at 0, so an
// engine that leaves it unwritten gives 0 rather than an undefined value.
inline int element_index(int typelt, char* sid, int len_sid) {
    int num = 0;
    if constexpr (kOlderInterface)
        num = cGetIndexElemByID(&typelt, sid, len_sid);
    else
        GetElementIndex(&typelt, sid, &num, len_sid);
    return num;
}

} // namespace pykel
