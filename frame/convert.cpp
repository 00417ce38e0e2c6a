#include "convert.hpp"

#include <climits>
#include <cstdlib>
#include <cstring>

#define NO_IMPORT_ARRAY
#include "fortranobject.h"

namespace pykel {
namespace {

// Sets `message` as the reason of an encoding error, also as the last of its arguments (the
// reason), so that a copy made from the arguments keeps it.
bool with_reason(PyObject* error, const char* message) {
    PyObject* text = PyUnicode_FromString(message);
    if (text == nullptr)
        return false;
    const int set = PyErr_GivenExceptionMatches(error, PyExc_UnicodeEncodeError)
                        ? PyUnicodeEncodeError_SetReason(error, message)
                    : PyErr_GivenExceptionMatches(error, PyExc_UnicodeDecodeError)
                        ? PyUnicodeDecodeError_SetReason(error, message)
                        : PyUnicodeTranslateError_SetReason(error, message);
    // The arguments are read and replaced in place, as PyException_GetArgs and SetArgs (3.12)
    // would.
    auto* exception = reinterpret_cast<PyBaseExceptionObject*>(error);
    PyObject* args = set == 0 ? exception->args : nullptr;
    const Py_ssize_t n = args != nullptr && PyTuple_Check(args) ? PyTuple_GET_SIZE(args) : 0;
    PyObject* replaced = n > 0 ? PyTuple_New(n) : nullptr;
    if (replaced != nullptr) {
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject* item = i + 1 < n ? PyTuple_GET_ITEM(args, i) : text;
            Py_INCREF(item);
            PyTuple_SET_ITEM(replaced, i, item);
        }
        Py_SETREF(exception->args, replaced);
    }
    Py_DECREF(text);
    return set == 0 && (n == 0 || replaced != nullptr);
}

// Replaces the pending error's text with `message`, keeping its type; with none pending the
// module's exception class is raised.
void fail_with(const Module& module, const char* message) {
    if (PyErr_ExceptionMatches(PyExc_UnicodeEncodeError) ||
        PyErr_ExceptionMatches(PyExc_UnicodeDecodeError) ||
        PyErr_ExceptionMatches(PyExc_UnicodeTranslateError)) {
        // These errors cannot be made from a message alone: the message becomes their
        // reason, in the attribute and in the arguments, so that a copy keeps it.
        PyObject *type, *value, *trace;
        PyErr_Fetch(&type, &value, &trace);
        PyErr_NormalizeException(&type, &value, &trace);
        if (value != nullptr && with_reason(value, message)) {
            PyErr_Restore(type, value, trace);
            return;
        }
        Py_XDECREF(trace);
        Py_XDECREF(value);
        PyErr_Clear();
        raise(module, type, message);
        Py_XDECREF(type);
        return;
    }
    raise(module, PyErr_Occurred(), message);
}

// A complex number stands for its real part and a sequence (other than str or bytes) for its
// first item; returns a new reference, or null (error cleared) when there is none.
PyObject* replacement(PyObject* obj) {
    if (PyComplex_Check(obj)) {
        PyErr_Clear();
        return PyObject_GetAttrString(obj, "real");
    }
    if (PyBytes_Check(obj) || PyUnicode_Check(obj))
        return nullptr;
    if (PySequence_Check(obj)) {
        PyErr_Clear();
        return PySequence_GetItem(obj, 0);
    }
    return nullptr;
}

// The outcome of one step of a conversion.
enum Step {
    kTryReplacement = 0, // this object does not convert; its replacement may
    kDone = 1,
    kOwnError = -1, // failed with an error whose own text stands (an overflow)
    kFailed = -2,   // failed; the routine's message replaces the error's text
};

// How many replacements one conversion follows. A sequence may hold itself, directly or
// through others: the chain is walked in a loop, so each step costs the same small amount
// of C stack whatever Python's recursion limit is, and it ends after this many steps.
constexpr int kMaxReplacements = 64;

// Follows the replacement chain from `obj` until `step` converts an object or fails for good.
template <typename StepFn> Step convert_chain(PyObject* obj, StepFn step) {
    Py_INCREF(obj);
    for (int n = 1;; ++n) {
        Step r = step(obj);
        if (r != kTryReplacement) {
            Py_DECREF(obj);
            return r;
        }
        PyObject* item = replacement(obj);
        Py_DECREF(obj);
        if (item == nullptr)
            return kFailed;
        if (n >= kMaxReplacements) {
            Py_DECREF(item);
            PyErr_SetString(PyExc_RecursionError,
                            "too many nested first items while converting an argument");
            return kFailed;
        }
        obj = item;
    }
}

// `number` is an int (or an int subclass), whose value reads without running Python code.
Step long_to_int(PyObject* number, int* value) {
    if (int_in_place(number, value))
        return kDone;
    PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C int");
    return kOwnError;
}

Step int_step(PyObject* obj, int* value) {
    if (PyLong_Check(obj))
        return long_to_int(obj, value);
    PyObject* number = PyNumber_Long(obj);
    if (number == nullptr)
        return kTryReplacement;
    Step r = long_to_int(number, value);
    Py_DECREF(number);
    return r;
}

Step double_step(PyObject* obj, double* value) {
    PyObject* number = PyFloat_Check(obj) ? obj : PyNumber_Float(obj);
    if (number == nullptr)
        return kTryReplacement;
    *value = PyFloat_AsDouble(number);
    if (number != obj)
        Py_DECREF(number);
    return *value == -1.0 && PyErr_Occurred() ? kFailed : kDone;
}

} // namespace

bool to_int(PyObject* obj, int* value, const ArgRef& arg) {
    Step r = convert_chain(obj, [value](PyObject* o) { return int_step(o, value); });
    if (r == kDone)
        return true;
    if (r == kFailed) {
        Message m;
        scalar_message(m, arg, "int");
        fail_with(*arg.module, m.text);
    }
    return false;
}

bool to_double(PyObject* obj, double* value, const ArgRef& arg, bool single) {
    if (convert_chain(obj, [value](PyObject* o) { return double_step(o, value); }) == kDone)
        return true;
    Message m;
    scalar_message(m, arg, single ? "float" : "double");
    fail_with(*arg.module, m.text);
    return false;
}

bool to_logical(PyObject* obj, int* value) {
    if (obj == Py_None) {
        *value = 0;
        return true;
    }
    int t = PyObject_IsTrue(obj);
    if (t < 0)
        return false;
    *value = t;
    return true;
}

char* to_string(PyObject* obj, int width, int* len, const ArgRef& arg) {
    PyObject* bytes = nullptr;
    const char* text = "";
    Py_ssize_t n = 0;
    bool ok = true;
    if (obj == Py_None) {
        // the default text, which is empty for every routine
    } else if (PyArray_Check(obj)) {
        auto* a = reinterpret_cast<PyArrayObject*>(obj);
        if (!PyArray_IS_C_CONTIGUOUS(a)) {
            PyErr_SetString(PyExc_ValueError, "array object is non-contiguous.");
            ok = false;
        } else {
            text = static_cast<const char*>(PyArray_DATA(a));
            n = PyArray_NBYTES(a);
        }
    } else if (PyUnicode_Check(obj) && PyUnicode_IS_READY(obj) && PyUnicode_IS_ASCII(obj)) {
        // An ASCII str holds its text as bytes already: no encoded copy is needed.
        text = reinterpret_cast<const char*>(PyUnicode_1BYTE_DATA(obj));
        n = PyUnicode_GET_LENGTH(obj);
    } else {
        if (PyBytes_Check(obj)) {
            bytes = obj;
            Py_INCREF(bytes);
        } else if (PyUnicode_Check(obj)) {
            bytes = PyUnicode_AsASCIIString(obj);
        } else if (PyObject* s = PyObject_Str(obj)) {
            bytes = PyUnicode_AsASCIIString(s);
            Py_DECREF(s);
        }
        if (bytes == nullptr) {
            ok = false;
        } else {
            text = PyBytes_AS_STRING(bytes);
            n = PyBytes_GET_SIZE(bytes);
        }
    }
    Py_ssize_t size = width < 0 ? n : width;
    if (ok && size > INT_MAX - 1) {
        PyErr_SetString(PyExc_OverflowError, "object too large for a 32-bit int");
        ok = false;
    }
    char* buf = nullptr;
    if (ok) {
        buf = static_cast<char*>(std::malloc(static_cast<std::size_t>(size) + 1));
        if (buf == nullptr) {
            PyErr_NoMemory();
            ok = false;
        }
    }
    if (!ok) {
        Py_XDECREF(bytes);
        Message m;
        string_message(m, arg);
        fail_with(*arg.module, m.text);
        return nullptr;
    }
    // The text is cut at its first NUL or after `size` bytes, whichever comes first, and
    // blanks fill the rest: the buffer holds exactly `size` characters and a closing NUL.
    Py_ssize_t copy = n < size ? n : size;
    const void* nul = copy > 0 ? std::memchr(text, '\0', static_cast<std::size_t>(copy)) : nullptr;
    if (nul != nullptr)
        copy = static_cast<const char*>(nul) - text;
    if (copy > 0)
        std::memcpy(buf, text, static_cast<std::size_t>(copy));
    std::memset(buf + copy, ' ', static_cast<std::size_t>(size - copy));
    buf[size] = '\0';
    Py_XDECREF(bytes);
    *len = static_cast<int>(size);
    return buf;
}

} // namespace pykel
