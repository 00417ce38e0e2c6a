// The module-variable object (numpy's `fortran` object that shows the module variables) and
// the attribute hooks numpy's type gets for it and for the routine objects.
#pragma once

#include "module_vars.hpp"

#include <type_traits>

// numpy's headers; the array interface table is owned by numpy_import.cpp
#ifndef NO_IMPORT_ARRAY
#define NO_IMPORT_ARRAY
#endif
#include "fortranobject.h"

namespace pykel {

// The variable table of one module-variable object, found from the object like a routine's
// entry.
struct VarsEntry {
    FortranDataDef defs[kVarCount + 1];
    const ModuleVars* spec;
    // The arrays the object shows, one per variable, held for as long as the module lives:
    // a variable that goes missing from the object's dictionary is read from here.
    PyObject* views[kVarCount];
};
static_assert(std::is_standard_layout_v<VarsEntry>, "the entry is reached from its first member");

// Makes the module-variable object of `vars`, whose spec is set: runs the module's setup
// routine, fills the variable table and makes a view of each variable. Null with an
// exception set on failure.
PyObject* make_vars(VarsEntry& vars);

// Puts the attribute hooks in numpy's type; once per loaded module file.
void install_attribute_hooks();

} // namespace pykel
