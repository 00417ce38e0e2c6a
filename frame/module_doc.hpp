// The documentation of a module.
#pragma once

#include "module.hpp"

namespace pykel {

// The module's __doc__: the header, one line per routine in table order and the line of the
// module variables. Malloc'd (free with std::free); null when memory ran out.
char* module_doc(const ModuleConfig& config);

} // namespace pykel
