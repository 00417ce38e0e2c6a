// Module start-up shared by the engine binding modules and the utility module.
#pragma once

#include "decl.hpp"

#include <Python.h>

namespace pykel {

// Hands the setup callback the addresses of the module variables, in the order
// vers_keldll, sz_sid, sz_lid.
using VarsSetup = void (*)(void (*callback)(char*, char*, char*));

struct ModuleConfig {
    const char* name;        // e.g. "_pykelqor"
    const Routine* routines; // the routine table, in table order
    int nroutines;
    bool error_in_namespace; // also store the exception class as "_<name>_error"
    VarsSetup vars_setup;    // null for a module without module variables
};

// Creates and fills the module; returns it, or null with an ImportError set.
PyObject* init_module(const ModuleConfig& config);

} // namespace pykel
