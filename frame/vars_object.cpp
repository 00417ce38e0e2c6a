#include "vars_object.hpp"

#include "text.hpp"

#include <cstring>

namespace pykel {
namespace {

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

} // namespace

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

void install_attribute_hooks() {
    if (g_numpy_setattr != nullptr)
        return;
    g_numpy_getattr = PyFortran_Type.tp_getattr;
    g_numpy_setattr = PyFortran_Type.tp_setattr;
    PyFortran_Type.tp_getattr = &getattr_hook;
    PyFortran_Type.tp_setattr = &setattr_hook;
}

} // namespace pykel
