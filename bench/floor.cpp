// The floor of the benchmark: for each benchmarked routine, the least a hand-written CPython
// function can do to make the same engine call. It parses its arguments with
// PyArg_ParseTupleAndKeywords and the same format as the binding's wrapper ("O" per argument,
// optional ones after "|"), converts them with the plainest C-API calls, calls the same entry
// point and builds the same result. It does no more than that: a string is passed as the
// Python object's own buffer (no copy), an int must be an int, an input array of the right
// type and layout is taken as it is (anything else goes through numpy's conversion), and a
// result array is a new zero-filled array.
//
// Each routine can also time its engine call alone: engine_time(routine, args, n) makes one
// call in which the entry point runs n times between two clock readings.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

#include "../engine/entry_points.hpp"

#include <climits>
#include <cstring>
#include <ctime>

namespace {

// ---- engine-only timing --------------------------------------------------------------------
long g_repeat = 0;      // > 0: the next call runs its entry point this many times
double g_elapsed = 0.0; // seconds taken by those runs

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Runs `call` once, or g_repeat times under the clock.
template <typename F> inline void engine(F call) {
    if (__builtin_expect(g_repeat > 0, 0)) {
        const double t0 = now();
        for (long i = 0; i < g_repeat; ++i)
            call();
        g_elapsed = now() - t0;
        return;
    }
    call();
}

// ---- conversions -----------------------------------------------------------------------------
bool to_int(PyObject* o, int* v) {
    long r = PyLong_AsLong(o);
    if (r == -1 && PyErr_Occurred())
        return false;
    if (r < INT_MIN || r > INT_MAX) {
        PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C int");
        return false;
    }
    *v = static_cast<int>(r);
    return true;
}

bool to_str(PyObject* o, char** p, int* len) {
    const char* s = nullptr;
    Py_ssize_t n = 0;
    if (PyUnicode_Check(o)) {
        s = PyUnicode_AsUTF8AndSize(o, &n);
        if (s == nullptr)
            return false;
    } else if (PyBytes_AsStringAndSize(o, const_cast<char**>(&s), &n) < 0) {
        return false;
    }
    if (n > INT_MAX) {
        PyErr_SetString(PyExc_OverflowError, "string too long");
        return false;
    }
    *p = const_cast<char*>(s); // the engine only reads it
    *len = static_cast<int>(n);
    return true;
}

// A new reference to `o` itself when it is an array of the type, aligned, column-major
// contiguous and in native byte order; otherwise numpy's converted copy.
PyArrayObject* in_array(PyObject* o, int type) {
    if (PyArray_Check(o)) {
        auto* a = reinterpret_cast<PyArrayObject*>(o);
        if (PyArray_TYPE(a) == type && PyArray_ISFARRAY_RO(a)) {
            Py_INCREF(o);
            return a;
        }
    }
    return reinterpret_cast<PyArrayObject*>(PyArray_FromAny(
        o, PyArray_DescrFromType(type), 0, 0, NPY_ARRAY_FARRAY_RO | NPY_ARRAY_FORCECAST, nullptr));
}

// A new zero-filled column-major float32 array, made the quicker way: allocated as any array
// and cleared here (numpy's zeroed allocation goes through calloc, which takes the allocator's
// lock in a process with threads, and numpy's BLAS threads make every numpy process one).
PyArrayObject* zeros(int rank, npy_intp* dims) {
    for (int r = 0; r < rank; ++r)
        if (dims[r] < 0) {
            PyErr_SetString(PyExc_ValueError, "negative dimension");
            return nullptr;
        }
    auto* a = reinterpret_cast<PyArrayObject*>(
        PyArray_New(&PyArray_Type, rank, dims, NPY_FLOAT, nullptr, nullptr, 0, 1, nullptr));
    if (a != nullptr)
        std::memset(PyArray_DATA(a), 0, static_cast<std::size_t>(PyArray_NBYTES(a)));
    return a;
}

// ---- the routines --------------------------------------------------------------------------
PyObject* tslen(PyObject*, PyObject* args, PyObject* kwds) {
    static const char* kwlist[] = {nullptr};
    if (!PyArg_ParseTupleAndKeywords(args, kwds, ":_bench_floor.tslen", const_cast<char**>(kwlist)))
        return nullptr;
    int nbval = 0;
    engine([&] { nbval = GetNbValProfilResultat(); });
    return PyLong_FromLong(nbval);
}

PyObject* nodeattr(PyObject*, PyObject* args, PyObject* kwds) {
    static const char* kwlist[] = {"sid", "sattr", nullptr};
    PyObject *o_sid, *o_sattr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OO:_bench_floor.nodeattr",
                                     const_cast<char**>(kwlist), &o_sid, &o_sattr))
        return nullptr;
    char *sid, *sattr;
    int len_sid, len_sattr;
    if (!to_str(o_sid, &sid, &len_sid) || !to_str(o_sattr, &sattr, &len_sattr))
        return nullptr;
    float val = 0.0f;
    engine([&] { val = NodeValbyID(sid, sattr, len_sid, len_sattr); });
    return PyFloat_FromDouble(static_cast<double>(val));
}

PyObject* getid(PyObject*, PyObject* args, PyObject* kwds) {
    static const char* kwlist[] = {"typelt", "num", nullptr};
    PyObject *o_typelt, *o_num;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OO:_bench_floor.getid",
                                     const_cast<char**>(kwlist), &o_typelt, &o_num))
        return nullptr;
    int typelt, num;
    if (!to_int(o_typelt, &typelt) || !to_int(o_num, &num))
        return nullptr;
    char sid[49];
    std::memset(sid, ' ', 48);
    sid[48] = '\0';
    int id_len = 0;
    engine([&] { id_len = GetIdElem(&typelt, &num, sid, 48); });
    if (id_len == 0)
        std::memset(sid, ' ', 48);
    PyObject* r = PyTuple_New(2);
    if (r == nullptr)
        return nullptr;
    PyObject* s = PyBytes_FromString(sid);
    PyObject* n = PyLong_FromLong(id_len);
    PyTuple_SET_ITEM(r, 0, s);
    PyTuple_SET_ITEM(r, 1, n);
    if (s == nullptr || n == nullptr) {
        Py_DECREF(r);
        return nullptr;
    }
    return r;
}

PyObject* ts(PyObject*, PyObject* args, PyObject* kwds) {
    static const char* kwlist[] = {"typelt", "sid", "sattr", "nbval", "fixed_interval", nullptr};
    PyObject *o_typelt, *o_sid, *o_sattr, *o_nbval, *o_fixed = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OOOO|O:_bench_floor.ts",
                                     const_cast<char**>(kwlist), &o_typelt, &o_sid, &o_sattr,
                                     &o_nbval, &o_fixed))
        return nullptr;
    int typelt, nbval, len_sid, len_sattr;
    char *sid, *sattr;
    if (!to_int(o_typelt, &typelt) || !to_str(o_sid, &sid, &len_sid) ||
        !to_str(o_sattr, &sattr, &len_sattr) || !to_int(o_nbval, &nbval))
        return nullptr;
    float interval = 0.0f;
    if (o_fixed != Py_None) {
        double d = PyFloat_AsDouble(o_fixed);
        if (d == -1.0 && PyErr_Occurred())
            return nullptr;
        interval = d > 0.0 ? static_cast<float>(d) : 0.0f;
    }
    npy_intp dims[1] = {nbval};
    PyArrayObject* vec_tim = zeros(1, dims);
    if (vec_tim == nullptr)
        return nullptr;
    PyArrayObject* vec_val = zeros(1, dims);
    if (vec_val == nullptr) {
        Py_DECREF(vec_tim);
        return nullptr;
    }
    int vec_len = 0;
    auto* tim = static_cast<float*>(PyArray_DATA(vec_tim));
    auto* val = static_cast<float*>(PyArray_DATA(vec_val));
    engine([&] {
        vec_len = TSValbyId(&typelt, sid, sattr, &nbval, tim, val, &interval, len_sid, len_sattr);
    });
    PyObject* n = PyLong_FromLong(vec_len);
    PyObject* r = n ? PyTuple_New(3) : nullptr;
    if (r == nullptr) {
        Py_XDECREF(n);
        Py_DECREF(vec_tim);
        Py_DECREF(vec_val);
        return nullptr;
    }
    PyTuple_SET_ITEM(r, 0, reinterpret_cast<PyObject*>(vec_tim));
    PyTuple_SET_ITEM(r, 1, reinterpret_cast<PyObject*>(vec_val));
    PyTuple_SET_ITEM(r, 2, n);
    return r;
}

PyObject* stat_quantiles(PyObject*, PyObject* args, PyObject* kwds) {
    static const char* kwlist[] = {"typres", "sattr", "qtl", "bufres", "lres", "nqtl", nullptr};
    PyObject *o_typres, *o_sattr, *o_qtl, *o_bufres, *o_lres = Py_None, *o_nqtl = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OOOO|OO:_bench_floor.stat_quantiles",
                                     const_cast<char**>(kwlist), &o_typres, &o_sattr, &o_qtl,
                                     &o_bufres, &o_lres, &o_nqtl))
        return nullptr;
    int typres, len_sattr;
    char* sattr;
    if (!to_int(o_typres, &typres) || !to_str(o_sattr, &sattr, &len_sattr))
        return nullptr;
    PyArrayObject* qtl = in_array(o_qtl, NPY_FLOAT);
    if (qtl == nullptr)
        return nullptr;
    PyArrayObject* bufres = in_array(o_bufres, NPY_INT);
    PyArrayObject* tabres = nullptr;
    PyObject* result = nullptr;
    int nqtl = 0, lres = 0;
    if (bufres == nullptr)
        goto done;
    nqtl = static_cast<int>(PyArray_SIZE(qtl));
    lres = static_cast<int>(PyArray_SIZE(bufres));
    if ((o_nqtl != Py_None && !to_int(o_nqtl, &nqtl)) ||
        (o_lres != Py_None && !to_int(o_lres, &lres)))
        goto done;
    if (nqtl > PyArray_SIZE(qtl) || lres > PyArray_SIZE(bufres)) {
        PyErr_SetString(PyExc_ValueError, "count larger than its array");
        goto done;
    }
    {
        npy_intp dims[2] = {lres, nqtl};
        tabres = zeros(2, dims);
        if (tabres == nullptr)
            goto done;
        auto* q = static_cast<float*>(PyArray_DATA(qtl));
        auto* b = static_cast<int*>(PyArray_DATA(bufres));
        auto* t = static_cast<float*>(PyArray_DATA(tabres));
        engine([&] { cQuantiles(&typres, sattr, &nqtl, q, &lres, b, t, len_sattr); });
        result = reinterpret_cast<PyObject*>(tabres);
    }
done:
    Py_DECREF(qtl);
    Py_XDECREF(bufres);
    return result;
}

PyObject* getall(PyObject*, PyObject* args, PyObject* kwds) {
    static const char* kwlist[] = {"typelt", "attr", "nbval", nullptr};
    PyObject *o_typelt, *o_attr, *o_nbval;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OOO:_bench_floor.getall",
                                     const_cast<char**>(kwlist), &o_typelt, &o_attr, &o_nbval))
        return nullptr;
    int typelt, nbval, len_attr;
    char* attr;
    if (!to_int(o_typelt, &typelt) || !to_str(o_attr, &attr, &len_attr) || !to_int(o_nbval, &nbval))
        return nullptr;
    npy_intp dims[1] = {nbval};
    PyArrayObject* vect = zeros(1, dims);
    if (vect == nullptr)
        return nullptr;
    auto* v = static_cast<float*>(PyArray_DATA(vect));
    engine([&] { cGetAll(&typelt, attr, &nbval, v, len_attr); });
    return reinterpret_cast<PyObject*>(vect);
}

// The computation routine of pykel._pykelutl.dist_to_poly, from its routine's _cpointer.
using DistToPoly = void (*)(double*, double*, double*, double*, double*, double*, double*, int*);
DistToPoly g_dist_to_poly = nullptr;

PyObject* dist_to_poly(PyObject*, PyObject* args, PyObject* kwds) {
    static const char* kwlist[] = {"xn", "yn", "xpoly", "ypoly", "nb", nullptr};
    PyObject *o_xn, *o_yn, *o_xpoly, *o_ypoly, *o_nb = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OOOO|O:_bench_floor.dist_to_poly",
                                     const_cast<char**>(kwlist), &o_xn, &o_yn, &o_xpoly, &o_ypoly,
                                     &o_nb))
        return nullptr;
    double xn = PyFloat_AsDouble(o_xn);
    if (xn == -1.0 && PyErr_Occurred())
        return nullptr;
    double yn = PyFloat_AsDouble(o_yn);
    if (yn == -1.0 && PyErr_Occurred())
        return nullptr;
    PyArrayObject* xpoly = in_array(o_xpoly, NPY_DOUBLE);
    if (xpoly == nullptr)
        return nullptr;
    PyArrayObject* ypoly = in_array(o_ypoly, NPY_DOUBLE);
    PyObject* result = nullptr;
    int nb = 0;
    double ds = 0.0, s1 = 0.0, s2 = 0.0;
    if (ypoly == nullptr)
        goto done;
    nb = static_cast<int>(PyArray_SIZE(xpoly));
    if (o_nb != Py_None && !to_int(o_nb, &nb))
        goto done;
    if (PyArray_SIZE(xpoly) < (nb > 1 ? nb : 1) || PyArray_SIZE(ypoly) < (nb > 1 ? nb : 1)) {
        PyErr_SetString(PyExc_ValueError, "polyline arrays shorter than nb");
        goto done;
    }
    {
        auto* x = static_cast<double*>(PyArray_DATA(xpoly));
        auto* y = static_cast<double*>(PyArray_DATA(ypoly));
        engine([&] { g_dist_to_poly(&xn, &yn, x, y, &ds, &s1, &s2, &nb); });
    }
    result = PyTuple_New(3);
    if (result != nullptr) {
        PyObject* items[3] = {PyFloat_FromDouble(ds), PyFloat_FromDouble(s1),
                              PyFloat_FromDouble(s2)};
        for (int i = 0; i < 3; ++i)
            PyTuple_SET_ITEM(result, i, items[i]);
        if (items[0] == nullptr || items[1] == nullptr || items[2] == nullptr)
            Py_CLEAR(result);
    }
done:
    Py_DECREF(xpoly);
    Py_XDECREF(ypoly);
    return result;
}

// engine_time(routine, args, n): seconds per run of the routine's entry point alone, run n
// times within one call of the routine with `args`.
PyObject* engine_time(PyObject*, PyObject* args) {
    PyObject *fn, *fargs;
    long n;
    if (!PyArg_ParseTuple(args, "OO!l:engine_time", &fn, &PyTuple_Type, &fargs, &n))
        return nullptr;
    if (n <= 0) {
        PyErr_SetString(PyExc_ValueError, "n must be positive");
        return nullptr;
    }
    g_repeat = n;
    g_elapsed = 0.0;
    PyObject* r = PyObject_Call(fn, fargs, nullptr);
    g_repeat = 0;
    if (r == nullptr)
        return nullptr;
    Py_DECREF(r);
    return PyFloat_FromDouble(g_elapsed / static_cast<double>(n));
}

#define ROUTINE(name)                                                                              \
    {#name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&name)),                    \
     METH_VARARGS | METH_KEYWORDS, nullptr}

PyMethodDef g_methods[] = {
    ROUTINE(tslen),
    ROUTINE(nodeattr),
    ROUTINE(getid),
    ROUTINE(ts),
    ROUTINE(stat_quantiles),
    ROUTINE(getall),
    ROUTINE(dist_to_poly),
    {"engine_time", engine_time, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module = {PyModuleDef_HEAD_INIT,
                        "_bench_floor",
                        nullptr,
                        -1,
                        g_methods,
                        nullptr,
                        nullptr,
                        nullptr,
                        nullptr};

} // namespace

PyMODINIT_FUNC PyInit__bench_floor(void) {
    if (_import_array() < 0)
        return nullptr;
    PyObject* utl = PyImport_ImportModule("pykel._pykelutl");
    PyObject* routine = utl ? PyObject_GetAttrString(utl, "dist_to_poly") : nullptr;
    PyObject* capsule = routine ? PyObject_GetAttrString(routine, "_cpointer") : nullptr;
    void* p = capsule ? PyCapsule_GetPointer(capsule, nullptr) : nullptr;
    Py_XDECREF(capsule);
    Py_XDECREF(routine);
    Py_XDECREF(utl);
    if (p == nullptr)
        return nullptr;
    g_dist_to_poly = reinterpret_cast<DistToPoly>(p);
    return PyModule_Create(&g_module);
}
