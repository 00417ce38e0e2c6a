/*
 * Turns a prepared RoutineEntry into numpy's fortran object. The entry's definition record carries
 * the routine's name, documentation and native address, and its func slot holds wrapper. wrapper
 * casts the object's defs back to the whole entry, which works because the definition is the
 * entry's first member, and hands the arguments to call_routine.
 */
#include "routine_objects.hpp"

namespace pykel {
namespace {

PyObject* wrapper(PyObject* self, PyObject* args, PyObject* kwds, void*) {
    auto* fp = reinterpret_cast<PyFortranObject*>(self);
    return call_routine(reinterpret_cast<const RoutineEntry*>(fp->defs)->info, args, kwds);
}

// A routine object: numpy's type, a new empty attribute dictionary, one definition.
PyObject* new_object(FortranDataDef* def) {
    PyFortranObject* fp = PyObject_New(PyFortranObject, &PyFortran_Type);
    if (fp == nullptr)
        return nullptr;
    fp->dict = PyDict_New();
    fp->len = 1;
    fp->defs = def;
    // The dictionary is checked only after len and defs are set, so an object released here has
    // all its fields filled.
    if (fp->dict == nullptr) {
        Py_DECREF(fp);
        return nullptr;
    }
    return reinterpret_cast<PyObject*>(fp);
}

} // namespace

PyObject* new_routine_object(RoutineEntry& e, const Routine& r) {
    e.def.name = const_cast<char*>(r.decl->name);
    // A rank of -1 marks a routine object; vars_of in vars_object.cpp relies on it to tell routine
    // objects from the module-variable object.
    e.def.rank = -1;
    e.def.data = static_cast<char*>(r.native);
    e.def.func = reinterpret_cast<f2py_init_func>(reinterpret_cast<void (*)()>(&wrapper));
    e.def.doc = e.info.doc;
    return new_object(&e.def);
}

} // namespace pykel
