/*
 * Points numpy's array interface table at the capsule that numpy's _multiarray_umath module
 * exports, then checks the ABI version, the feature version and the byte order that numpy reports
 * at run time against what this build expects. Each failure returns -1 with its own exception. The
 * other files include numpy's headers with NO_IMPORT_ARRAY and call through this same table, so
 * this must run before any of their numpy calls, as init_module does.
 */
#include "numpy_import.hpp"

// This translation unit owns the table of numpy's array interface: it is the one file that
// includes numpy's headers without defining NO_IMPORT_ARRAY first.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include "fortranobject.h"
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace pykel {
namespace {

// The static_assert ties this value to the headers compiled against; the check after the table is
// set compares it with the value the loaded numpy reports.
constexpr unsigned kAbiVersion = 0x1000009;
constexpr unsigned kApiVersion = 0xd;
static_assert(NPY_VERSION == kAbiVersion, "built against numpy headers of another ABI");

} // namespace

int import_numpy() {
    PyObject* numpy = PyImport_ImportModule("numpy.core._multiarray_umath");
    if (numpy == nullptr)
        return -1;
    PyObject* api = PyObject_GetAttrString(numpy, "_ARRAY_API");
    Py_DECREF(numpy);
    if (api == nullptr) {
        PyErr_SetString(PyExc_AttributeError, "_ARRAY_API not found");
        return -1;
    }
    if (!PyCapsule_CheckExact(api)) {
        PyErr_SetString(PyExc_RuntimeError, "_ARRAY_API is not PyCapsule object");
        Py_DECREF(api);
        return -1;
    }
    void** table = static_cast<void**>(PyCapsule_GetPointer(api, nullptr));
    Py_DECREF(api);
    if (table == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "_ARRAY_API is NULL pointer");
        return -1;
    }
    // From here on, every PyArray_ call goes through this table, including the version queries
    // below.
    PY_ARRAY_UNIQUE_SYMBOL = table;
    unsigned abi = PyArray_GetNDArrayCVersion();
    if (abi != kAbiVersion) {
        PyErr_Format(PyExc_RuntimeError,
                     "module compiled against ABI version 0x%x but this version of numpy is 0x%x",
                     kAbiVersion, abi);
        return -1;
    }
    unsigned api_version = PyArray_GetNDArrayCFeatureVersion();
    // A newer feature version is accepted; only an older one is refused.
    if (api_version < kApiVersion) {
        PyErr_Format(PyExc_RuntimeError,
                     "module compiled against API version 0x%x but this version of numpy is 0x%x",
                     kApiVersion, api_version);
        return -1;
    }
    int order = PyArray_GetEndianness();
    if (order == NPY_CPU_UNKNOWN_ENDIAN) {
        PyErr_SetString(PyExc_RuntimeError, "FATAL: module compiled as unknown endian");
        return -1;
    }
    // Only little-endian is accepted.
    if (order != NPY_CPU_LITTLE) {
        PyErr_SetString(PyExc_RuntimeError, "FATAL: module compiled as little endian, but "
                                            "detected different endianness at runtime");
        return -1;
    }
    return 0;
}

} // namespace pykel
