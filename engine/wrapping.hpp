// A position a script counts from 0, as the engine counts it, from 1.
#pragma once

#include <cstdint>

namespace pykel {

// v + 1 in 32-bit two's complement (2147483647 gives -2147483648), with no signed overflow.
constexpr int plus_one_wrapping(int v) {
    const std::uint32_t u = static_cast<std::uint32_t>(v) + 1u;
    return u <= 0x7FFFFFFFu ? static_cast<int>(u) : -static_cast<int>(~u) - 1;
}
static_assert(plus_one_wrapping(0) == 1 && plus_one_wrapping(-1) == 0);
static_assert(plus_one_wrapping(2147483647) == -2147483647 - 1);
static_assert(plus_one_wrapping(-2147483647 - 1) == -2147483647);

} // namespace pykel
