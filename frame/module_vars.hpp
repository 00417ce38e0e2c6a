// The table of module variables an engine module hands the frame. It includes no Python
// header, so that the module owning the variables can define its table on its own.
#pragma once

namespace pykel {

// The module variables a module shows through its module-variable object: 32-bit integers
// whose storage the module's setup routine hands over.
struct ModuleVar {
    const char* name;
    bool constant; // in read-only storage: the object refuses to write it
};
constexpr int kVarCount = 3;
// Calls the callback once with the addresses of the variables' storage, in table order.
using VarsSetup = void (*)(void (*callback)(char*, char*, char*));

struct ModuleVars {
    const char* object_name; // the module-variable object's name in the module, e.g. "pykelqor"
    ModuleVar vars[kVarCount];
    VarsSetup setup;
};

} // namespace pykel
