#include "module.hpp"

#include "docs.hpp"
#include "kernel.hpp"
#include "text.hpp"

#include <cstring>
#include <new>
#include <type_traits>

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

// ---- routine objects -------------------------------------------------------------------------
// A routine object's definition record is the first member of its entry, so the wrapper finds
// the routine's prepared information from the object alone, whichever copy of the module
// made it.
struct RoutineEntry {
    FortranDataDef def;
    RoutineInfo info;
};
static_assert(std::is_standard_layout_v<RoutineEntry>,
              "the entry is reached from its first member");

PyObject* wrapper(PyObject* self, PyObject* args, PyObject* kwds, void*) {
    auto* fp = reinterpret_cast<PyFortranObject*>(self);
    return call_routine(reinterpret_cast<const RoutineEntry*>(fp->defs)->info, args, kwds);
}

// A routine object: numpy's type, a new empty attribute dictionary, one definition.
PyObject* new_routine_object(FortranDataDef* def) {
    PyFortranObject* fp = PyObject_New(PyFortranObject, &PyFortran_Type);
    if (fp == nullptr)
        return nullptr;
    fp->dict = PyDict_New();
    fp->len = 1;
    fp->defs = def;
    if (fp->dict == nullptr) {
        Py_DECREF(fp);
        return nullptr;
    }
    return reinterpret_cast<PyObject*>(fp);
}

// ---- module variables ------------------------------------------------------------------------
// The variable table of one module-variable object, found from the object like a routine's
// entry.
struct VarsEntry {
    FortranDataDef defs[kVarCount + 1];
    const ModuleVars* spec;
    // The arrays the object shows, one per variable, held for as long as the module lives:
    // a variable that goes missing from the object's dictionary is read from here.
    PyObject* views[kVarCount];
};
static_assert(std::is_standard_layout_v<VarsEntry>, "the entry is reached from its first member");

VarsEntry* g_vars_being_made = nullptr; // the table the setup callback fills (import lock held)

void store_vars(char* a, char* b, char* c) {
    static_assert(kVarCount == 3, "the setup callback hands over three addresses");
    g_vars_being_made->defs[0].data = a;
    g_vars_being_made->defs[1].data = b;
    g_vars_being_made->defs[2].data = c;
}

void run_vars_setup() {
    g_vars_being_made->spec->setup(&store_vars);
}

VarsEntry* vars_of(PyObject* self) {
    auto* fp = reinterpret_cast<PyFortranObject*>(self);
    if (fp->len < 1 || fp->defs == nullptr || fp->defs[0].rank == -1)
        return nullptr; // a routine object
    return reinterpret_cast<VarsEntry*>(fp->defs);
}

// The index of module variable `name`, or -1.
int var_index(const VarsEntry& vars, const char* name) {
    for (int i = 0; i < kVarCount; ++i)
        if (std::strcmp(name, vars.spec->vars[i].name) == 0)
            return i;
    return -1;
}

getattrfunc g_numpy_getattr = nullptr;
setattrfunc g_numpy_setattr = nullptr;

// Attribute assignment on numpy's type. On a module-variable object, numpy's own assignment
// copies the value into the variable's storage; here constants refuse it, deletion of a
// variable is refused, and the value is first reduced to one 32-bit integer so that numpy's
// copy sees a scalar.
int setattr_hook(PyObject* self, char* name, PyObject* value) {
    VarsEntry* vars = vars_of(self);
    const int which = vars != nullptr ? var_index(*vars, name) : -1;
    if (which < 0)
        return g_numpy_setattr(self, name, value);
    if (value == nullptr) {
        PyErr_Format(PyExc_AttributeError, "cannot delete module variable %s", name);
        return -1;
    }
    if (vars->spec->vars[which].constant) {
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

// The documentation of a module-variable object: one line "'i'-scalar" per variable.
PyObject* vars_doc(const VarsEntry& vars) {
    Text doc;
    for (int i = 0; i < kVarCount; ++i) {
        PyArray_Descr* d = PyArray_DescrFromType(vars.defs[i].type);
        if (d == nullptr)
            return nullptr;
        doc.add('\'').add(d->type).add("'-scalar\n");
        Py_DECREF(d);
    }
    if (!doc.ok())
        return PyErr_NoMemory();
    return PyUnicode_FromStringAndSize(doc.c_str(), static_cast<Py_ssize_t>(doc.size()));
}

// A module variable that is missing from the object's dictionary (a script cleared it or
// deleted the entry): the variable still exists and assigning it still writes its storage, so
// reading it gives the array the object showed from the start, put back in the dictionary so
// that every later reading gives it again.
PyObject* restore_view(PyFortranObject* fp, const VarsEntry& vars, int i) {
    PyObject* view = vars.views[i];
    if (view == nullptr) {
        PyErr_Format(PyExc_AttributeError, "module variable %s has no storage", vars.defs[i].name);
        return nullptr;
    }
    if (fp->dict != nullptr && PyDict_SetItemString(fp->dict, vars.defs[i].name, view) < 0)
        return nullptr;
    Py_INCREF(view);
    return view;
}

// Attribute reading on numpy's type. What the object's dictionary holds comes first, as in
// numpy's own reading. The documentation and the routine address are made on each reading
// instead of being kept in the dictionary, which keeps only what the module put there.
// numpy's reading answers null with no error for a variable missing from the dictionary;
// every null answered here carries an error.
PyObject* getattr_hook(PyObject* self, char* name) {
    auto* fp = reinterpret_cast<PyFortranObject*>(self);
    if (fp->dict != nullptr) {
        PyObject* key = PyUnicode_FromString(name);
        if (key == nullptr)
            return nullptr;
        PyObject* held = PyDict_GetItemWithError(fp->dict, key);
        Py_DECREF(key);
        if (held != nullptr) {
            Py_INCREF(held);
            return held;
        }
        if (PyErr_Occurred())
            return nullptr;
    }
    const VarsEntry* vars = vars_of(self);
    if (vars != nullptr) {
        const int i = var_index(*vars, name);
        if (i >= 0)
            return restore_view(fp, *vars, i);
    }
    if (std::strcmp(name, "__doc__") == 0) {
        if (vars != nullptr)
            return vars_doc(*vars);
        return PyUnicode_FromFormat("%s\n", fp->defs[0].doc != nullptr ? fp->defs[0].doc : "");
    }
    if (std::strcmp(name, "_cpointer") == 0 && vars == nullptr)
        return PyCapsule_New(static_cast<void*>(fp->defs[0].data), nullptr, nullptr);
    PyObject* found = g_numpy_getattr(self, name);
    if (found == nullptr && !PyErr_Occurred())
        PyErr_Format(PyExc_AttributeError, "'fortran' object has no attribute '%s'", name);
    return found;
}

// A read-only 0-dimensional view of a constant: its base is a read-only buffer, so numpy
// refuses to make it writeable again.
PyObject* constant_view(const FortranDataDef& def) {
    PyObject* base = PyMemoryView_FromMemory(def.data, def.elsize, PyBUF_READ);
    if (base == nullptr)
        return nullptr;
    PyObject* a = PyArray_NewFromDescr(&PyArray_Type, PyArray_DescrFromType(def.type), 0, nullptr,
                                       nullptr, def.data, NPY_ARRAY_FARRAY_RO, nullptr);
    if (a == nullptr) {
        Py_DECREF(base);
        return nullptr;
    }
    // numpy takes the reference to the base, also when it fails
    if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(a), base) < 0) {
        Py_DECREF(a);
        return nullptr;
    }
    return a;
}

PyObject* make_vars(VarsEntry& vars) {
    for (int i = 0; i < kVarCount; ++i) {
        FortranDataDef& def = vars.defs[i];
        def.name = const_cast<char*>(vars.spec->vars[i].name);
        def.rank = 0;
        def.type = NPY_INT;
        def.elsize = 4;
    }
    g_vars_being_made = &vars;
    PyObject* obj = PyFortranObject_New(vars.defs, &run_vars_setup);
    g_vars_being_made = nullptr;
    if (obj == nullptr)
        return nullptr;
    // numpy made a writeable view of each variable; a constant's is replaced by a read-only
    // one. The module keeps a reference to each view besides the object's dictionary.
    auto* fp = reinterpret_cast<PyFortranObject*>(obj);
    for (int i = 0; i < kVarCount; ++i) {
        const char* name = vars.defs[i].name;
        PyObject* view = nullptr;
        if (vars.spec->vars[i].constant) {
            view = constant_view(vars.defs[i]);
            if (view != nullptr && PyDict_SetItemString(fp->dict, name, view) < 0)
                Py_CLEAR(view);
        } else if (!PyErr_Occurred()) { // numpy does not report a view it failed to store
            view = PyDict_GetItemString(fp->dict, name);
            Py_XINCREF(view);
        }
        if (view == nullptr) {
            Py_DECREF(obj);
            return nullptr;
        }
        vars.views[i] = view;
    }
    return obj;
}

// ---- one loaded copy of a module -------------------------------------------------------------
struct Instance {
    Module module;
    RoutineEntry* entries = nullptr;
    int nentries = 0;
    VarsEntry vars = {};
    char* doc = nullptr;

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

char* module_doc(const ModuleConfig& config) {
    Text doc;
    doc.add("This module '").add(config.name).add("' is auto-generated with f2py (version:2).\n");
    doc.add("Functions:\n");
    for (int i = 0; i < config.nroutines; ++i) {
        doc.add("  ");
        module_doc_signature(doc, *config.routines[i].decl);
        doc.add('\n');
    }
    if (config.vars != nullptr) {
        doc.add("Fortran 90/95 modules:\n  ").add(config.vars->object_name).add(" --- ");
        for (int i = 0; i < kVarCount; ++i)
            doc.add(i > 0 ? "," : "").add(config.vars->vars[i].name);
    }
    doc.add('.');
    return doc.release();
}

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
    in.entries = new (std::nothrow) RoutineEntry[static_cast<std::size_t>(n)]();
    if (in.entries == nullptr) {
        PyErr_NoMemory();
        return false;
    }
    for (int i = 0; i < n; ++i) {
        RoutineEntry& e = in.entries[i];
        if (!prepare(e.info, config.routines[i], in.module))
            return false;
        in.nentries = i + 1;
        e.def.name = const_cast<char*>(config.routines[i].decl->name);
        e.def.rank = -1;
        e.def.data = static_cast<char*>(config.routines[i].native);
        e.def.func = reinterpret_cast<f2py_init_func>(reinterpret_cast<void (*)()>(&wrapper));
        e.def.doc = e.info.doc;
        PyObject* obj = new_routine_object(&e.def);
        if (obj == nullptr)
            return false;
        int r = PyDict_SetItemString(d, e.def.name, obj);
        Py_DECREF(obj);
        if (r < 0)
            return false;
    }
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
    if (g_numpy_setattr == nullptr) {
        g_numpy_getattr = PyFortran_Type.tp_getattr;
        g_numpy_setattr = PyFortran_Type.tp_setattr;
        PyFortran_Type.tp_getattr = &getattr_hook;
        PyFortran_Type.tp_setattr = &setattr_hook;
    }
    g_def.m_name = config.name;
    PyObject* module = PyModule_Create(&g_def);
#if PY_VERSION_HEX >= 0x030900A4
    Py_SET_TYPE(&PyFortran_Type, &PyType_Type);
#else
    Py_TYPE(&PyFortran_Type) = &PyType_Type; // the macro is an lvalue up to 3.8
#endif
    if (PyType_Ready(&PyFortran_Type) < 0) {
        Py_XDECREF(module);
        return nullptr;
    }
    if (import_numpy() < 0) {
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
