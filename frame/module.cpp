/*
 * Starts one loaded copy of a module. init_module installs the attribute hooks, readies numpy's
 * fortran type and imports numpy's array interface, then allocates an Instance and lets fill store
 * the version, the documentation, the exception class, one routine object per table row and,
 * optionally, the module-variable object in the module's dictionary. Routine objects point into
 * the instance's entries, so on success the instance is never freed, and on failure the module is
 * released before the instance.
 */
#include "module.hpp"

#include "module_doc.hpp"
#include "numpy_import.hpp"
#include "routine_objects.hpp"
#include "text.hpp"
#include "vars_object.hpp"

#include <cstdlib>
#include <new>

namespace pykel {
namespace {

// Shared by every copy: m_name is rewritten on each call just before PyModule_Create, and an
// m_size of -1 keeps no per-module state in Python's module state.
PyModuleDef g_def = {
    PyModuleDef_HEAD_INIT, nullptr, nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};

// One loaded copy of a module.
struct Instance {
    Module module;
    RoutineEntry* entries = nullptr;
    int nentries = 0;
    VarsEntry vars = {};
    char* doc = nullptr;

    // Only the first nentries infos are released, and views or the error class may still be null
    // when fill stopped early.
    ~Instance() {
        for (int i = 0; i < nentries; ++i)
            release(entries[i].info);
        delete[] entries;
        std::free(doc);
        for (PyObject* view : vars.views)
            Py_XDECREF(view);
        Py_XDECREF(module.error);
    }
};

// Each step either stores its result in the dictionary or returns false; the caller sets an
// ImportError when a step failed without an exception.
bool fill(PyObject* m, Instance& in, const ModuleConfig& config) {
    PyObject* d = PyModule_GetDict(m);
    PyObject* version = PyBytes_FromString("$Revision: $");
    if (version == nullptr || PyDict_SetItemString(d, "__version__", version) < 0) {
        Py_XDECREF(version);
        return false;
    }
    Py_DECREF(version);
    in.doc = module_doc(config);
    if (in.doc == nullptr) {
        PyErr_NoMemory();
        return false;
    }
    PyObject* doc = PyUnicode_FromString(in.doc);
    if (doc == nullptr || PyDict_SetItemString(d, "__doc__", doc) < 0) {
        Py_XDECREF(doc);
        return false;
    }
    Py_DECREF(doc);

    Text qualified;
    qualified.add(config.name).add(".error");
    if (!qualified.ok()) {
        PyErr_NoMemory();
        return false;
    }
    in.module.error = PyErr_NewException(qualified.c_str(), nullptr, nullptr);
    if (in.module.error == nullptr)
        return false;
    if (config.error_in_namespace) {
        Text key;
        key.add('_').add(config.name).add("_error");
        if (!key.ok()) {
            PyErr_NoMemory();
            return false;
        }
        if (PyDict_SetItemString(d, key.c_str(), in.module.error) < 0)
            return false;
    }

    const int n = config.nroutines;
    // The trailing () zero-initialises every entry, so the destructor meets defined values in each
    // one.
    in.entries = new (std::nothrow) RoutineEntry[static_cast<std::size_t>(n)]();
    if (in.entries == nullptr) {
        PyErr_NoMemory();
        return false;
    }
    for (int i = 0; i < n; ++i) {
        RoutineEntry& e = in.entries[i];
        // nentries counts an entry only once its info is prepared, so a failure here leaves it out
        // of the destructor's release loop, while a later failure keeps it in.
        if (!prepare(e.info, config.routines[i], in.module))
            return false;
        in.nentries = i + 1;
        PyObject* obj = new_routine_object(e, config.routines[i]);
        if (obj == nullptr)
            return false;
        int r = PyDict_SetItemString(d, e.def.name, obj);
        Py_DECREF(obj);
        if (r < 0)
            return false;
    }
    // make_vars reads the spec from the entry, so it is set first.
    if (config.vars != nullptr) {
        in.vars.spec = config.vars;
        PyObject* vars = make_vars(in.vars);
        if (vars == nullptr || PyDict_SetItemString(d, config.vars->object_name, vars) < 0) {
            Py_XDECREF(vars);
            return false;
        }
        Py_DECREF(vars); // the module's dictionary holds it
    }
    return true;
}

} // namespace

PyObject* init_module(const ModuleConfig& config) {
    install_attribute_hooks();
    g_def.m_name = config.name;
    PyObject* module = PyModule_Create(&g_def);
#if PY_VERSION_HEX >= 0x030900A4
    // Each call sets the type and readies it again; PyType_Ready returns 0 for a type already
    // ready.
    Py_SET_TYPE(&PyFortran_Type, &PyType_Type);
#else
    Py_TYPE(&PyFortran_Type) = &PyType_Type; // the macro is an lvalue up to 3.8
#endif
    if (PyType_Ready(&PyFortran_Type) < 0) {
        Py_XDECREF(module);
        return nullptr;
    }
    if (import_numpy() < 0) {
        // PyErr_Print reports and clears numpy's own error, which the ImportError below then
        // replaces.
        PyErr_Print();
        PyErr_SetString(PyExc_ImportError, "numpy.core.multiarray failed to import");
        Py_XDECREF(module);
        return nullptr;
    }
    if (PyErr_Occurred()) {
        PyErr_Format(PyExc_ImportError, "can't initialize module %s (failed to import numpy)",
                     config.name);
        Py_XDECREF(module);
        return nullptr;
    }
    // The routine objects and the module-variable object of this copy refer to its instance
    // for as long as the process lives.
    auto* in = new (std::nothrow) Instance();
    if (in == nullptr) {
        Py_DECREF(module);
        return PyErr_NoMemory();
    }
    in->module.name = config.name;
    if (!fill(module, *in, config)) {
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_ImportError, "module start-up failed");
        Py_DECREF(module); // its routine objects go with it, before their instance does
        delete in;
        return nullptr;
    }
    return module;
}

} // namespace pykel
