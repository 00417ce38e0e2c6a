// The build levels, in ascending order. The level a translation unit is built for is in
// build_level.hpp.
#pragma once

namespace pykel {

enum class Level : int {
    L2016,
    L2016a,
    L2016b,
    L2017,
    L2017b,
    L2018,
    L2018b,
    L2020,
    L2021,
    L2022,
    L2023,
    L2025,
};

} // namespace pykel
