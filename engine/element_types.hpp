// Element type codes of the engine's vocabulary that the binding itself passes.
#pragma once

namespace pykel {

enum ElementType : int {
    kNodeType = 0,
    kLinkType = 1,
    kTankType = 2,
};

} // namespace pykel
