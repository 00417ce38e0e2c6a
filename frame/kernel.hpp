// The routine wrapper shared by every routine of a module.
#pragma once

#include "decl.hpp"
#include "messages.hpp"

#include <Python.h>

namespace pykel {

// What the wrapper needs of one routine beyond its declaration, made once at start-up. It
// holds plain values only, so that a routine object can find it from its definition record
// (see routine_objects.hpp).
struct RoutineInfo {
    const Routine* routine = nullptr;
    const Module* module = nullptr;
    char* format = nullptr;                  // parse format "OO|O:_pykelqor.name" (owned)
    char* doc = nullptr;                     // documentation text (owned)
    const char* kwlist[kMaxArgs + 1] = {};   // keyword names, required then optional, null-ended
    int nargs = 0;                           // the routine's Python arguments
    std::int8_t arg_of_slot[kMaxSlots] = {}; // Python argument index of each input slot
    std::int8_t place[kMaxSlots] = {};       // 1-based place among required/optional
    std::int8_t steps[kMaxSlots] = {};       // conversion and creation order
    int nsteps = 0;
    std::int8_t outputs[kMaxSlots] = {}; // output slots, in slot order (the results)
    int noutputs = 0;
    std::int8_t strings[kMaxSlots] = {}; // string slots, in slot order (the lengths)
    int nstrings = 0;
};

// Fills `info` for routine `r` of `module`; false with an exception set when memory runs
// out or the declaration cannot be served.
bool prepare(RoutineInfo& info, const Routine& r, const Module& module);
// Frees what prepare() allocated.
void release(RoutineInfo& info);

// Binds, converts, calls the native routine and builds the result of one call.
PyObject* call_routine(const RoutineInfo& info, PyObject* args, PyObject* kwds);

} // namespace pykel
