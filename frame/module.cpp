#include "module.hpp"

#include "convert.hpp"
#include "docs.hpp"
#include "kernel.hpp"

#include <string>
#include <vector>

// This translation unit owns the table of numpy's array interface.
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

PyModuleDef g_def = {
    PyModuleDef_HEAD_INIT, nullptr, nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};
PyObject* g_module = nullptr;
PyObject* g_error = nullptr;
const char* g_name = "";
std::vector<RoutineInfo>* g_infos = nullptr;
FortranDataDef* g_defs = nullptr;

constexpr unsigned kAbiVersion = 0x1000009;
constexpr unsigned kApiVersion = 0xd;
static_assert(NPY_VERSION == kAbiVersion, "built against numpy headers of another ABI");

// Imports numpy's array interface and checks that it suits what this module was built for.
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
    PY_ARRAY_UNIQUE_SYMBOL = table;
    unsigned abi = PyArray_GetNDArrayCVersion();
    if (abi != kAbiVersion) {
        PyErr_Format(PyExc_RuntimeError,
                     "module compiled against ABI version 0x%x but this version of numpy is 0x%x",
                     kAbiVersion, abi);
        return -1;
    }
    unsigned api_version = PyArray_GetNDArrayCFeatureVersion();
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
    if (order != NPY_CPU_LITTLE) {
        PyErr_SetString(PyExc_RuntimeError, "FATAL: module compiled as little endian, but "
                                            "detected different endianness at runtime");
        return -1;
    }
    return 0;
}

PyObject* wrapper(PyObject* self, PyObject* args, PyObject* kwds, void*) {
    auto* fp = reinterpret_cast<PyFortranObject*>(self);
    return call_routine((*g_infos)[static_cast<std::size_t>(fp->defs - g_defs)], args, kwds);
}

// ---- module variables ------------------------------------------------------------------------
FortranDataDef g_vars[4] = {};
VarsSetup g_vars_setup = nullptr;
PyObject* g_vars_object = nullptr;
setattrfunc g_numpy_setattr = nullptr;

void store_vars(char* vers_keldll, char* sz_sid, char* sz_lid) {
    g_vars[0].data = vers_keldll;
    g_vars[1].data = sz_sid;
    g_vars[2].data = sz_lid;
}

void init_vars() {
    g_vars_setup(&store_vars);
}

// Attribute assignment on the module-variable object. numpy's own assignment copies the
// value into the variable's storage; here the two constants refuse it, deletion of a
// variable is refused, and the value is first reduced to one 32-bit integer so that
// numpy's copy sees a scalar.
int vars_setattr(PyObject* self, char* name, PyObject* value) {
    if (self != g_vars_object || g_numpy_setattr == nullptr)
        return g_numpy_setattr(self, name, value);
    int which = -1;
    for (int i = 0; i < 3; ++i)
        if (std::string(name) == g_vars[i].name)
            which = i;
    if (which < 0)
        return g_numpy_setattr(self, name, value);
    if (value == nullptr) {
        PyErr_Format(PyExc_AttributeError, "cannot delete module variable %s", name);
        return -1;
    }
    if (which > 0) {
        PyErr_Format(PyExc_AttributeError, "%s is a constant and cannot be assigned", name);
        return -1;
    }
    PyObject* arr =
        PyArray_FromAny(value, PyArray_DescrFromType(NPY_INT), 0, 0, NPY_ARRAY_FORCECAST, nullptr);
    if (arr == nullptr)
        return -1;
    if (PyArray_SIZE(reinterpret_cast<PyArrayObject*>(arr)) != 1) {
        Py_DECREF(arr);
        PyErr_Format(PyExc_ValueError, "%s takes exactly one value", name);
        return -1;
    }
    PyObject* shape = PyTuple_New(0);
    PyObject* scalar =
        shape ? PyArray_Reshape(reinterpret_cast<PyArrayObject*>(arr), shape) : nullptr;
    Py_XDECREF(shape);
    Py_DECREF(arr);
    if (scalar == nullptr)
        return -1;
    int r = g_numpy_setattr(self, name, scalar);
    Py_DECREF(scalar);
    return r;
}

PyObject* make_vars(VarsSetup setup) {
    const char* names[3] = {"vers_keldll", "sz_sid", "sz_lid"};
    for (int i = 0; i < 3; ++i) {
        g_vars[i].name = const_cast<char*>(names[i]);
        g_vars[i].rank = 0;
        g_vars[i].type = NPY_INT;
        g_vars[i].elsize = 4;
    }
    g_vars_setup = setup;
    PyObject* obj = PyFortranObject_New(g_vars, &init_vars);
    if (obj == nullptr)
        return nullptr;
    g_vars_object = obj;
    // The two constants live in read-only storage: their arrays must not write it.
    auto* fp = reinterpret_cast<PyFortranObject*>(obj);
    for (int i = 1; i < 3; ++i) {
        PyObject* a = PyDict_GetItemString(fp->dict, names[i]);
        if (a != nullptr && PyArray_Check(a))
            PyArray_CLEARFLAGS(reinterpret_cast<PyArrayObject*>(a), NPY_ARRAY_WRITEABLE);
    }
    return obj;
}

std::string module_doc(const ModuleConfig& config) {
    std::string doc = std::string("This module '") + config.name +
                      "' is auto-generated with f2py (version:2).\nFunctions:\n";
    for (int i = 0; i < config.nroutines; ++i)
        doc += "  " + module_doc_signature(*config.routines[i].decl) + "\n";
    if (config.vars_setup != nullptr)
        doc += "Fortran 90/95 modules:\n  pykelqor --- vers_keldll,sz_sid,sz_lid";
    doc += ".";
    return doc;
}

bool fill(PyObject* m, const ModuleConfig& config) {
    PyObject* d = PyModule_GetDict(m);
    PyObject* version = PyBytes_FromString("$Revision: $");
    if (version == nullptr || PyDict_SetItemString(d, "__version__", version) < 0)
        return false;
    Py_DECREF(version);
    PyObject* doc = PyUnicode_FromString(module_doc(config).c_str());
    if (doc == nullptr || PyDict_SetItemString(d, "__doc__", doc) < 0)
        return false;
    Py_DECREF(doc);

    std::string qualified = std::string(config.name) + ".error";
    g_error = PyErr_NewException(qualified.c_str(), nullptr, nullptr);
    if (g_error == nullptr)
        return false;
    if (config.error_in_namespace) {
        std::string key = std::string("_") + config.name + "_error";
        if (PyDict_SetItemString(d, key.c_str(), g_error) < 0)
            return false;
    }

    g_infos = new std::vector<RoutineInfo>(static_cast<std::size_t>(config.nroutines));
    g_defs = new FortranDataDef[static_cast<std::size_t>(config.nroutines) + 1]();
    for (int i = 0; i < config.nroutines; ++i) {
        RoutineInfo& info = (*g_infos)[static_cast<std::size_t>(i)];
        prepare(info, config.routines[i]);
        FortranDataDef& def = g_defs[i];
        def.name = const_cast<char*>(config.routines[i].decl->name);
        def.rank = -1;
        def.data = static_cast<char*>(config.routines[i].native);
        def.func = reinterpret_cast<f2py_init_func>(reinterpret_cast<void (*)()>(&wrapper));
        def.doc = const_cast<char*>(info.doc.c_str());
        PyObject* obj = PyFortranObject_NewAsAttr(&def);
        if (obj == nullptr)
            return false;
        int r = PyDict_SetItemString(d, def.name, obj);
        Py_DECREF(obj);
        if (r < 0)
            return false;
    }
    if (config.vars_setup != nullptr) {
        PyObject* vars = make_vars(config.vars_setup);
        if (vars == nullptr || PyDict_SetItemString(d, "pykelqor", vars) < 0)
            return false;
        Py_DECREF(vars); // the module's dictionary holds it
    }
    return true;
}

} // namespace

const char* module_name() {
    return g_name;
}
PyObject* module_error() {
    return g_error;
}

PyObject* init_module(const ModuleConfig& config) {
    g_name = config.name;
    g_def.m_name = config.name;
    g_module = PyModule_Create(&g_def);
    if (g_numpy_setattr == nullptr) {
        g_numpy_setattr = PyFortran_Type.tp_setattr;
        PyFortran_Type.tp_setattr = &vars_setattr;
    }
#if PY_VERSION_HEX >= 0x030900A4
    Py_SET_TYPE(&PyFortran_Type, &PyType_Type);
#else
    Py_TYPE(&PyFortran_Type) = &PyType_Type; // the macro is an lvalue up to 3.8
#endif
    if (PyType_Ready(&PyFortran_Type) < 0) {
        Py_CLEAR(g_module);
        return nullptr;
    }
    if (import_numpy() < 0) {
        PyErr_Print();
        PyErr_SetString(PyExc_ImportError, "numpy.core.multiarray failed to import");
        Py_CLEAR(g_module);
        return nullptr;
    }
    if (PyErr_Occurred()) {
        PyErr_Format(PyExc_ImportError, "can't initialize module %s (failed to import numpy)",
                     config.name);
        Py_CLEAR(g_module);
        return nullptr;
    }
    if (!fill(g_module, config)) {
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_ImportError, "module start-up failed");
        Py_CLEAR(g_module);
        return nullptr;
    }
    return g_module;
}

} // namespace pykel
