// Routine objects: numpy's `fortran` objects, one per routine, that call the routine's
// wrapper.
#pragma once

#include "kernel.hpp"

#include <type_traits>

// numpy's headers; the array interface table is owned by numpy_import.cpp
#ifndef NO_IMPORT_ARRAY
#define NO_IMPORT_ARRAY
#endif
#include "fortranobject.h"

namespace pykel {

// A routine object's definition record is the first member of its entry, so the wrapper finds
// the routine's prepared information from the object alone, whichever copy of the module
// made it.
struct RoutineEntry {
    FortranDataDef def;
    RoutineInfo info;
};
static_assert(std::is_standard_layout_v<RoutineEntry>,
              "the entry is reached from its first member");

// Fills the entry's definition for routine `r`, whose information the entry holds prepared,
// and makes its routine object: numpy's type, a new empty attribute dictionary, one
// definition. Null with an exception set when memory runs out.
PyObject* new_routine_object(RoutineEntry& e, const Routine& r);

} // namespace pykel
