// The texts of failed conversions and checks, in the form numpy's f2py gives them, and the
// module whose name they carry and whose exception class they raise where no other applies.
//
// Texts are written into a fixed buffer: a failing call allocates nothing to say why it
// failed.
#pragma once

#include <Python.h>

#include <cstddef>

namespace pykel {

// One loaded copy of a module: its name and exception class. A module file loaded twice
// (under two names) has two, each used by its own routine objects.
struct Module {
    const char* name = "";     // e.g. "_pykelqor"
    PyObject* error = nullptr; // the class "<name>.error"
};

// Names an argument in the messages of failed conversions.
struct ArgRef {
    const Module* module;
    const char* routine;
    const char* name;
    int place;    // 1-based among the required or the optional arguments
    bool keyword; // an optional argument
    bool hidden;  // a hidden output
};

struct Message {
    static constexpr std::size_t kSize = 512;
    char text[kSize];
};

// "1st argument", "2nd keyword", ... or "hidden".
void place_text(char* buf, std::size_t size, int place, bool keyword, bool hidden);

// "_pykelqor.nbobjects() 1st argument (typelt) can't be converted to int"
void scalar_message(Message& m, const ArgRef& a, const char* type);
// "string_from_pyobj failed in converting 2nd argument `sattr' of _pykelqor.nodeattr to C string"
void string_message(Message& m, const ArgRef& a);
// "failed in converting 2nd argument `shl' of _pykelqor.addshlentry to C/Fortran array"
void array_message(Message& m, const ArgRef& a);
// "(len(tval)>=nbval) failed for 1st keyword nbval: setdensity:nbval=5"; `bound` is the text
// on the right of >= (the count's name, or a number).
void size_check_message(Message& m, const char* routine, const char* array, const char* bound,
                        const char* count, int place, bool keyword, int value);
// "failed to create intent(cache|hide)|optional array-- must have defined dimensions but got
// (4,-2,)"
void dimensions_message(Message& m, const long long* dims, int rank);

// Raises `type`, or the module's exception class when `type` is null, with `text`.
void raise(const Module& module, PyObject* type, const char* text);

} // namespace pykel
