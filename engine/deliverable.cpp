// The import entry point of one engine binding deliverable; PYKEL_MODULE is its name.
#include <Python.h>

#define PYKEL_STR2(x) #x
#define PYKEL_STR(x) PYKEL_STR2(x)
#define PYKEL_CAT2(a, b) a##b
#define PYKEL_CAT(a, b) PYKEL_CAT2(a, b)

namespace pykel {
PyObject* init_engine_module(const char* name);
}

PyMODINIT_FUNC PYKEL_CAT(PyInit_, PYKEL_MODULE)(void) {
    return pykel::init_engine_module(PYKEL_STR(PYKEL_MODULE));
}
