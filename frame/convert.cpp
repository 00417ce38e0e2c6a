#include "convert.hpp"

#include "docs.hpp"
#include "single.hpp"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#define NO_IMPORT_ARRAY
#include "fortranobject.h"

namespace pykel {
namespace {

std::string place_text(const ArgRef& a) {
    return a.hidden ? std::string("hidden") : ordinal(a.place, a.keyword);
}

std::string scalar_message(const ArgRef& a, const char* type) {
    return std::string(module_name()) + "." + a.routine + "() " + place_text(a) + " (" + a.name +
           ") can't be converted to " + type;
}

// Replaces the pending error's text with `message`, keeping its type; with none pending the
// module's exception class is raised.
void fail_with(const std::string& message) {
    if (PyErr_ExceptionMatches(PyExc_UnicodeError)) {
        // A Unicode error takes its text as `reason`; it cannot be made from a message alone.
        PyObject *type, *value, *trace;
        PyErr_Fetch(&type, &value, &trace);
        PyErr_NormalizeException(&type, &value, &trace);
        PyObject* text = PyUnicode_FromString(message.c_str());
        if (value != nullptr && text != nullptr &&
            PyObject_SetAttrString(value, "reason", text) == 0) {
            Py_DECREF(text);
            PyErr_Restore(type, value, trace);
            return;
        }
        Py_XDECREF(text);
        Py_XDECREF(trace);
        Py_XDECREF(value);
        PyErr_Clear();
        raise(type, message);
        Py_XDECREF(type);
        return;
    }
    raise(PyErr_Occurred(), message);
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

// 1: converted; 0: failed, the caller sets the message; -1: failed with an overflow whose
// own text stands.
int long_to_int(PyObject* number, int* value) {
    int overflow = 0;
    long r = PyLong_AsLongAndOverflow(number, &overflow);
    if (overflow != 0 || r > INT_MAX || r < INT_MIN) {
        PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C int");
        return -1;
    }
    if (r == -1 && PyErr_Occurred())
        return 0;
    *value = static_cast<int>(r);
    return 1;
}

int int_core(PyObject* obj, int* value) {
    if (PyLong_Check(obj))
        return long_to_int(obj, value);
    if (PyObject* number = PyNumber_Long(obj)) {
        int r = long_to_int(number, value);
        Py_DECREF(number);
        return r;
    }
    PyObject* item = replacement(obj);
    if (item == nullptr)
        return 0;
    // A sequence may hold itself: the recursion limit ends such a chain.
    int r = 0;
    if (Py_EnterRecursiveCall(" while converting an argument to int") == 0) {
        r = int_core(item, value);
        Py_LeaveRecursiveCall();
    }
    Py_DECREF(item);
    return r;
}

bool double_core(PyObject* obj, double* value) {
    if (PyFloat_Check(obj)) {
        *value = PyFloat_AsDouble(obj);
        return !(*value == -1.0 && PyErr_Occurred());
    }
    if (PyObject* number = PyNumber_Float(obj)) {
        *value = PyFloat_AsDouble(number);
        Py_DECREF(number);
        return !(*value == -1.0 && PyErr_Occurred());
    }
    PyObject* item = replacement(obj);
    if (item == nullptr)
        return false;
    bool ok = false;
    if (Py_EnterRecursiveCall(" while converting an argument to float") == 0) {
        ok = double_core(item, value);
        Py_LeaveRecursiveCall();
    }
    Py_DECREF(item);
    return ok;
}

} // namespace

void raise(PyObject* type, const std::string& message) {
    PyErr_SetString(type ? type : module_error(), message.c_str());
}

bool to_int(PyObject* obj, int* value, const ArgRef& arg) {
    int r = int_core(obj, value);
    if (r == 1)
        return true;
    if (r == 0)
        fail_with(scalar_message(arg, "int"));
    return false;
}

bool to_double(PyObject* obj, double* value, const ArgRef& arg, bool single) {
    if (double_core(obj, value))
        return true;
    fail_with(scalar_message(arg, single ? "float" : "double"));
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
        fail_with(std::string("string_from_pyobj failed in converting ") + place_text(arg) + " `" +
                  arg.name + "' of " + module_name() + "." + arg.routine + " to C string");
        return nullptr;
    }
    // The text up to its first NUL or `size` bytes; every NUL from the end backwards
    // becomes a blank, so the buffer holds exactly `size` characters.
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
