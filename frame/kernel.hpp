// The routine wrapper shared by every routine of a module.
#pragma once

#include "decl.hpp"

#include <Python.h>

#include <string>
#include <vector>

namespace pykel {

// What the wrapper needs of one routine beyond its declaration, made once at start-up.
struct RoutineInfo {
    const Routine* routine = nullptr;
    std::string format;                      // parse format: "OO|O:_pykelqor.name"
    std::vector<std::string> names;          // keyword names, required then optional
    std::vector<char*> kwlist;               // the same, as the parser wants them, null-terminated
    std::int8_t arg_of_slot[kMaxSlots] = {}; // Python argument index of each input slot
    std::int8_t place[kMaxSlots] = {};       // 1-based place among required/optional
    std::int8_t steps[kMaxSlots] = {};       // conversion and creation order
    int nsteps = 0;
    std::int8_t outputs[kMaxSlots] = {}; // output slots, in slot order (the results)
    int noutputs = 0;
    std::int8_t strings[kMaxSlots] = {}; // string slots, in slot order (the lengths)
    int nstrings = 0;
    std::string array_message[kMaxSlots]; // message of each array slot
    std::string doc;
};

void prepare(RoutineInfo& info, const Routine& r);

// Binds, converts, calls the native routine and builds the result of one call.
PyObject* call_routine(const RoutineInfo& info, PyObject* args, PyObject* kwds);

} // namespace pykel
