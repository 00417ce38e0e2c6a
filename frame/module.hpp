// Module start-up shared by the engine binding modules and the utility module.
#pragma once

#include "decl.hpp"
#include "module_vars.hpp"

#include <Python.h>

namespace pykel {

struct ModuleConfig {
    const char* name;        // e.g. "_pykelqor"
    const Routine* routines; // the routine table, in table order
    int nroutines;
    bool error_in_namespace; // also store the exception class as "_<name>_error"
    const ModuleVars* vars;  // null for a module without module variables
};

// Creates and fills the module; returns it, or null with an exception set. Each call makes a
// module with routine objects and an exception class of its own, so a module file loaded a
// second time (under another name) leaves the first copy working.
PyObject* init_module(const ModuleConfig& config);

} // namespace pykel
