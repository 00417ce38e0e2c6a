#include "kernel.hpp"

#include "convert.hpp"
#include "docs.hpp"
#include "round_to_single.hpp"
#include "text.hpp"

#include <climits>
#include <cstdlib>
#include <cstring>

#define NO_IMPORT_ARRAY
#include "fortranobject.h"

namespace pykel {
namespace {

int type_num(char dtype) {
    switch (dtype) {
    case 'f':
        return NPY_FLOAT;
    case 'd':
        return NPY_DOUBLE;
    default:
        return NPY_INT;
    }
}

int elsize(char dtype) {
    return dtype == 'd' ? 8 : 4;
}

// Everything one call owns; released on every path by the destructor.
//
// Only the entries of the routine's own slots are used, and each is written before it is
// read: the constructor zeroes the scalars and points every slot at its scalar; a string or
// array step then points its slot at the buffer or array data. Nothing else is cleared:
// clearing the whole per-slot arrays costs more than the rest of a small call.
struct Call {
    const RoutineInfo& info;
    const Decl& d;
    PyObject* obj[kMaxArgs];
    union Scalar {
        int i;
        signed char b;
        float f;
        double d;
    } scalar[kMaxSlots];
    void* addr[kMaxSlots];
    int len[kMaxSlots];            // string slots: the length
    npy_intp dims[kMaxSlots][2];   // array slots: the dimensions
    PyArrayObject* arr[kMaxSlots]; // array slots: the array whose data the routine gets
    // What the call made and releases: string buffers, copies of input arrays and the hidden
    // arrays (the result takes references of its own).
    char* buffers[kMaxSlots];
    int nbuffers = 0;
    PyObject* made[kMaxSlots];
    int nmade = 0;
    int nheld = 0; // the parsed arguments the call holds references to

    Call(const RoutineInfo& i) : info(i), d(*i.routine->decl) {
        for (PyObject*& o : obj)
            o = nullptr;
        for (int k = 0; k < d.nslots; ++k) {
            scalar[k].d = 0.0;
            addr[k] = &scalar[k];
        }
    }
    ~Call() {
        for (int i = 0; i < nheld; ++i)
            Py_XDECREF(obj[i]);
        for (int i = 0; i < nbuffers; ++i)
            std::free(buffers[i]);
        for (int i = 0; i < nmade; ++i)
            Py_DECREF(made[i]);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    ArgRef ref(int k) const {
        const Slot& s = d.slots[k];
        return ArgRef{info.module, d.name, s.name, info.place[k], s.optional, is_output(s.kind)};
    }
    PyObject* given(int k) const {
        PyObject* o = obj[info.arg_of_slot[k]];
        return o;
    }
    bool step(int k);
    bool convert_int(int k);
    bool convert_array(int k);
    bool create_string(int k);
    bool create_array(int k);
    bool fail_array(int k);
    PyObject* result();
};

bool Call::convert_int(int k) {
    const Slot& s = d.slots[k];
    PyObject* o = given(k);
    if (s.optional && (o == nullptr || o == Py_None)) {
        if (s.len_slot >= 0) {
            npy_intp n = dims[s.len_slot][0];
            if (n > INT_MAX) {
                Message m;
                scalar_message(m, ref(k), "int");
                raise(*info.module, PyExc_OverflowError, m.text);
                return false;
            }
            scalar[k].i = static_cast<int>(n);
        } else {
            scalar[k].i = 0;
        }
    } else if (!(o != nullptr && int_in_place(o, &scalar[k].i)) &&
               !to_int(o == nullptr ? Py_None : o, &scalar[k].i, ref(k))) {
        return false;
    }
    if (s.size_check && s.len_slot >= 0 && !(dims[s.len_slot][0] >= scalar[k].i)) {
        Message m;
        size_check_message(m, d.name, d.slots[s.len_slot].name, s.name, s.name, info.place[k],
                           s.optional, scalar[k].i);
        raise(*info.module, nullptr, m.text);
        return false;
    }
    return true;
}

// numpy's conversion (ndarray_from_pyobj) releases the element type once too often when it
// fails after allocating; it is therefore only ever handed an array it can take as it is, and
// the conversions that allocate are done here.
bool usable_in_place(PyArrayObject* a, char dtype) {
    bool kind = dtype == 'i' ? PyArray_ISINTEGER(a) : PyArray_ISFLOAT(a);
    // Only an array the engine may write through is passed in place.
    return kind && PyArray_ITEMSIZE(a) == elsize(dtype) && PyArray_ISFARRAY(a) &&
           PyArray_ISNOTSWAPPED(a);
}

bool Call::convert_array(int k) {
    const Slot& s = d.slots[k];
    npy_intp* dim = dims[k];
    if (s.fixed_bound >= 0) {
        dim[0] = s.fixed_bound;
    } else if (s.dim[0] >= 0 && d.slots[s.dim[0]].len_slot != k) {
        dim[0] = scalar[s.dim[0]].i; // bound fixed to an earlier argument's value
    } else {
        dim[0] = -1; // free: the array's own length
    }
    PyObject* o = given(k);
    if (o == nullptr)
        o = Py_None;
    PyObject* copy = nullptr;
    if (!PyArray_Check(o) || !usable_in_place(reinterpret_cast<PyArrayObject*>(o), s.dtype)) {
        copy = PyArray_FromAny(o, PyArray_DescrFromType(type_num(s.dtype)), 0, 0,
                               NPY_ARRAY_FARRAY | NPY_ARRAY_FORCECAST, nullptr);
        if (copy == nullptr)
            return fail_array(k);
    }
    PyObject* src = copy ? copy : o;
    Message m;
    array_message(m, ref(k));
    PyArrayObject* a =
        ndarray_from_pyobj(type_num(s.dtype), elsize(s.dtype), dim, 1, F2PY_INTENT_IN, src, m.text);
    if (a == nullptr) {
        Py_XDECREF(copy);
        return fail_array(k);
    }
    // `a` is `src` itself (its layout is the required one); a copy made here is ours.
    arr[k] = a;
    if (copy != nullptr)
        made[nmade++] = copy;
    addr[k] = PyArray_DATA(a);
    return true;
}

// A hidden output string: `width` blanks and a NUL, what to_string makes of None, made here
// without its general path. Should the memory be missing, to_string makes it again or raises,
// as it would have.
bool Call::create_string(int k) {
    const Slot& s = d.slots[k];
    char* buf = nullptr;
    if (s.width >= 0 && s.width < INT_MAX)
        buf = static_cast<char*>(std::malloc(static_cast<std::size_t>(s.width) + 1));
    if (buf != nullptr) {
        std::memset(buf, ' ', static_cast<std::size_t>(s.width));
        buf[s.width] = '\0';
        len[k] = s.width;
    } else if ((buf = to_string(Py_None, s.width, &len[k], ref(k))) == nullptr) {
        return false;
    }
    buffers[nbuffers++] = buf;
    addr[k] = buf;
    return true;
}

bool Call::create_array(int k) {
    const Slot& s = d.slots[k];
    npy_intp* dim = dims[k];
    bool negative = false;
    for (int r = 0; r < s.rank; ++r) {
        dim[r] = scalar[s.dim[r]].i;
        negative = negative || dim[r] < 0;
    }
    if (negative) {
        long long shown[2] = {dim[0], s.rank > 1 ? dim[1] : 0};
        Message m;
        dimensions_message(m, shown, s.rank);
        raise(*info.module, PyExc_ValueError, m.text);
        return false;
    }
    // A new zero-filled column-major array.
    // Allocated as any array and cleared here: numpy's zeroed allocation goes through calloc,
    // which takes the allocator's lock in a process with threads (numpy's own BLAS threads
    // make every numpy process one), where malloc serves small blocks from its thread cache.
    PyObject* a =
        PyArray_New(&PyArray_Type, s.rank, dim, type_num(s.dtype), nullptr, nullptr, 0, 1, nullptr);
    if (a == nullptr)
        return fail_array(k);
    made[nmade++] = a;
    arr[k] = reinterpret_cast<PyArrayObject*>(a);
    std::memset(PyArray_DATA(arr[k]), 0, static_cast<std::size_t>(PyArray_NBYTES(arr[k])));
    addr[k] = PyArray_DATA(arr[k]);
    return true;
}

// An array conversion or creation failed: its own error stands, else the module's error is
// raised with the routine's array message.
bool Call::fail_array(int k) {
    if (!PyErr_Occurred()) {
        Message m;
        array_message(m, ref(k));
        raise(*info.module, nullptr, m.text);
    }
    return false;
}

bool Call::step(int k) {
    const Slot& s = d.slots[k];
    PyObject* o = is_output(s.kind) ? nullptr : given(k);
    bool omitted = o == nullptr || o == Py_None;
    switch (s.kind) {
    case Kind::Int:
        return convert_int(k);
    case Kind::Logical:
        return to_logical(o == nullptr ? Py_None : o, &scalar[k].i);
    case Kind::Real4:
    case Kind::Real8: {
        double v = 0.0;
        if (!(s.optional && omitted) &&
            !to_double(o == nullptr ? Py_None : o, &v, ref(k), s.kind == Kind::Real4))
            return false;
        if (s.kind == Kind::Real4)
            scalar[k].f = round_to_single(v);
        else
            scalar[k].d = v;
        return true;
    }
    case Kind::OutStr:
        return create_string(k);
    case Kind::Str: {
        char* buf = to_string(o == nullptr ? Py_None : o, s.width, &len[k], ref(k));
        if (buf == nullptr)
            return false;
        buffers[nbuffers++] = buf;
        addr[k] = buf;
        return true;
    }
    case Kind::Array:
        return convert_array(k);
    case Kind::OutArray:
        return create_array(k);
    default:
        return true; // scalar outputs start at zero
    }
}

PyObject* Call::result() {
    PyObject* items[kMaxSlots];
    const int n = info.noutputs;
    for (int j = 0; j < n; ++j) {
        const int k = info.outputs[j];
        PyObject* v = nullptr;
        switch (d.slots[k].kind) {
        case Kind::OutInt:
            v = PyLong_FromLong(scalar[k].i);
            break;
        case Kind::OutByte:
            v = PyLong_FromLong(scalar[k].b);
            break;
        case Kind::OutReal4:
            v = PyFloat_FromDouble(static_cast<double>(scalar[k].f));
            break;
        case Kind::OutReal8:
            v = PyFloat_FromDouble(scalar[k].d);
            break;
        case Kind::OutStr: {
            char* text = static_cast<char*>(addr[k]);
            text[len[k]] = '\0'; // whatever the engine wrote, the width ends the text
            v = PyBytes_FromString(text);
            break;
        }
        default: // OutArray: the result holds the array too
            v = reinterpret_cast<PyObject*>(arr[k]);
            Py_INCREF(v);
            break;
        }
        if (v == nullptr) {
            for (int i = 0; i < j; ++i)
                Py_DECREF(items[i]);
            return nullptr;
        }
        items[j] = v;
    }
    if (n == 0)
        Py_RETURN_NONE;
    if (n == 1)
        return items[0];
    PyObject* t = PyTuple_New(n);
    if (t == nullptr) {
        for (int j = 0; j < n; ++j)
            Py_DECREF(items[j]);
        return nullptr;
    }
    for (int j = 0; j < n; ++j)
        PyTuple_SET_ITEM(t, j, items[j]);
    return t;
}

} // namespace

bool prepare(RoutineInfo& info, const Routine& r, const Module& module) {
    const Decl& d = *r.decl;
    info.routine = &r;
    info.module = &module;
    Text format;
    int nargs = 0, nreq = 0, nopt = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 0; k < d.nslots; ++k) {
            const Slot& s = d.slots[k];
            if (is_output(s.kind) || s.optional != (pass == 1))
                continue;
            if (pass == 1 && nopt == 0)
                format.add('|');
            info.arg_of_slot[k] = static_cast<std::int8_t>(nargs);
            info.place[k] = static_cast<std::int8_t>(pass == 0 ? ++nreq : ++nopt);
            info.kwlist[nargs++] = s.name;
            format.add('O');
        }
    }
    info.kwlist[nargs] = nullptr;
    info.nargs = nargs;
    format.add(':').add(module.name).add('.').add(d.name);
    // The declaration holds the conversion order, checked when compiled: every converted or
    // created slot once, each defaulted count after its array.
    for (int i = 0; i < d.norder; ++i)
        info.steps[info.nsteps++] = d.order[i];
    for (int k = 0; k < d.nslots; ++k) {
        const Slot& s = d.slots[k];
        if (is_output(s.kind))
            info.outputs[info.noutputs++] = static_cast<std::int8_t>(k);
        if (s.kind == Kind::Str || s.kind == Kind::OutStr)
            info.strings[info.nstrings++] = static_cast<std::int8_t>(k);
    }
    info.format = format.release();
    info.doc = routine_doc(d);
    if (info.format == nullptr || info.doc == nullptr) {
        release(info);
        PyErr_NoMemory();
        return false;
    }
    return true;
}

void release(RoutineInfo& info) {
    std::free(info.format);
    std::free(info.doc);
    info.format = info.doc = nullptr;
}

PyObject* call_routine(const RoutineInfo& info, PyObject* args, PyObject* kwds) {
    Call c(info);
    const Decl& d = c.d;
    PyObject** o = c.obj;
    static_assert(kMaxArgs == 8, "the parser call below passes kMaxArgs slots");
    if (!PyArg_ParseTupleAndKeywords(args, kwds, info.format, const_cast<char**>(info.kwlist),
                                     &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6], &o[7]))
        return nullptr;
    // The parsed arguments are borrowed from the call's tuple and keyword dictionary, which a
    // conversion (an __int__, a __str__) could change: the call holds its own references.
    for (int i = 0; i < info.nargs; ++i)
        Py_XINCREF(o[i]);
    c.nheld = info.nargs;
    for (int i = 0; i < info.nsteps; ++i)
        if (!c.step(info.steps[i]))
            return nullptr;
    int lens[kMaxSlots];
    for (int i = 0; i < info.nstrings; ++i)
        lens[i] = c.len[info.strings[i]];
    if (info.routine->guard != nullptr) {
        std::ptrdiff_t lengths[kMaxSlots];
        for (int k = 0; k < d.nslots; ++k)
            lengths[k] =
                d.slots[k].kind == Kind::Array ? static_cast<std::ptrdiff_t>(c.dims[k][0]) : 0;
        char text[256];
        if (const char* msg = info.routine->guard(c.addr, lengths, text, sizeof text)) {
            raise(*info.module, nullptr, msg);
            return nullptr;
        }
    }
    info.routine->invoke(info.routine->native, c.addr, lens);
    if (PyErr_Occurred())
        return nullptr;
    return c.result();
}

} // namespace pykel
