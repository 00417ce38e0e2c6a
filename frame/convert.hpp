// Conversions of Python arguments into the native values handed to a routine.
#pragma once

#include "messages.hpp"

#include <Python.h>

#include <climits>

namespace pykel {

// Converts to a 32-bit integer; on failure raises with the routine's integer message.
bool to_int(PyObject* obj, int* value, const ArgRef& arg);

// The conversion to_int makes of an int (or an int subclass) whose value fits 32 bits, done
// in place: no Python code runs and nothing can fail. False, with nothing written and no
// error set, for any other object or value: to_int converts it, or raises.
inline bool int_in_place(PyObject* obj, int* value) {
    if (!PyLong_Check(obj))
        return false;
    int overflow = 0;
    const long r = PyLong_AsLongAndOverflow(obj, &overflow);
    if (overflow != 0 || r > INT_MAX || r < INT_MIN)
        return false;
    *value = static_cast<int>(r);
    return true;
}

// Converts to a double; `single` selects the 4-byte message ("float" instead of "double").
bool to_double(PyObject* obj, double* value, const ArgRef& arg, bool single);
// Truth value as 0 or 1; None gives 0. On failure the truth test's own error stands.
bool to_logical(PyObject* obj, int* value);

// Converts to a string buffer of `*len` characters plus a NUL (malloc'd, free with
// std::free). `width` < 0 is free width and sets `*len`; otherwise the text is padded with
// blanks or cut to `width`. Returns nullptr with the routine's string message raised.
char* to_string(PyObject* obj, int width, int* len, const ArgRef& arg);

} // namespace pykel
