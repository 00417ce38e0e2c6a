"""Repeated calls of every routine of every deliverable, on the successful paths and on each
failing path, leave nothing behind: the reference counts of the arguments and of the shared
objects a call touches stay exact, and neither Python's heap (tracemalloc), nor the C heap
(glibc's allocation totals), nor the resident size of the process grows.

The heap totals catch one buffer of a few bytes lost per call on any single path. The
arguments carry payloads (16 KiB strings, arrays of 4096 elements) so that a buffer lost on a
path that many calls share also shows in the resident size."""

import ctypes
import gc
import os
import sys
import tracemalloc

import numpy as np
import pytest

from discovery import MODULES, routines, signature
from sanitizer import SANITIZED

CALLS = 10  # measured calls of each argument set, after two unmeasured ones
PER_CALL = 16  # bytes a heap grows per call at least when a call loses one buffer
BIG = 4096  # elements of an array and size of an output
SMALL = 64  # size that bounds a 2-D output
TEXT = 16 * 1024  # characters of a free-width string

PAGE = os.sysconf("SC_PAGE_SIZE")


def resident():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * PAGE


class _Mallinfo2(ctypes.Structure):
    _fields_ = [
        (n, ctypes.c_size_t)
        for n in (
            "arena",
            "ordblks",
            "smblks",
            "hblks",
            "hblkhd",
            "usmblks",
            "fsmblks",
            "uordblks",
            "fordblks",
            "keepcost",
        )
    ]


_mallinfo2 = getattr(ctypes.CDLL(None), "mallinfo2", None)
if _mallinfo2 is not None:
    _mallinfo2.restype = _Mallinfo2


def c_heap():
    """Bytes of the C heap in use; 0 where unknown (under a sanitizer, whose allocator
    glibc does not see)."""
    if _mallinfo2 is None or SANITIZED:
        return 0
    info = _mallinfo2()
    return info.uordblks + info.hblkhd


def heap():
    """Python's heap while tracemalloc traces it, else the C heap (where tracemalloc keeps its
    own tables)."""
    return tracemalloc.get_traced_memory()[0] if tracemalloc.is_tracing() else c_heap()


# ---- the argument sets -------------------------------------------------------------------------


class Raised(Exception):
    pass


class Bad:
    """Fails every conversion: int, real, truth value, string, array."""

    def _fail(self, *args):
        raise Raised("bad")

    __int__ = __index__ = __float__ = __bool__ = __str__ = __len__ = __getitem__ = _fail


DTYPES = {"f": np.float32, "d": np.float64, "i": np.int32}


def _length(sig, bound):
    """Elements of an array with this bound: a fixed number, or the payload size (smaller where
    the bound also sizes a 2-D output)."""
    if bound.isdigit():
        return max(int(bound), 1)
    two_d = {b for r in sig.results if r.rank == 2 for b in r.bounds}
    return SMALL if bound in two_d else BIG


def _good(sig, arg):
    """A valid value of an argument, with a large payload where its kind allows."""
    bounds = {b for a in sig.required + sig.optional for b in a.bounds} | sig.sizes
    if arg.kind == "int":
        return int(str(_length(sig, arg.name))) if arg.name in bounds else 1
    if arg.kind == "float":
        return float("1.5")
    if arg.kind == "str":
        return "N1" if arg.width > 0 else "N1" + " " * TEXT
    # float64 for every array: a float32 or int32 argument gets a converted copy.
    return np.arange(_length(sig, arg.bounds[0]), dtype=np.float64)


def _other_forms(arg, value):
    """The same valid value in other forms, each converted on another path."""
    if arg.kind == "int":
        return [
            ("float", float(value)),
            ("list", [value]),
            ("numpy int", np.int64(value)),
            ("str", str(value)),
        ]
    if arg.kind == "float":
        return [
            ("str", str(value)),
            ("list", [value]),
            ("numpy float", np.float32(value)),
            ("int", int(value)),
        ]
    if arg.kind == "str":
        return [
            ("bytes", value.encode()),
            ("numpy array", np.frombuffer(value.encode(), np.uint8)),
            ("int", 12345),
        ]
    if arg.kind == "array":
        forms = [
            ("array taken in place", value.astype(DTYPES[arg.dtype])),
            ("strided array", value[::-1]),
            ("2-D array", np.asfortranarray(value.reshape(1, -1))),
        ]
        if len(value) <= SMALL:  # a long list costs more than everything else here
            forms.append(("list", value.tolist()))
        return forms
    return []


def _bad_values(sig, arg):
    """Values that fail the conversion of an argument, each on another path."""
    values = [("hostile object", Bad())]
    if arg.kind == "int":
        values.append(("2**40", 2**40))
        if arg.name in sig.sizes:
            values.append(("-1", -1))  # a hidden output array of negative size, made last
    elif arg.kind == "str":
        values.append(("non-ASCII text", "N\u00e9" + " " * TEXT))
    elif arg.kind == "array":
        n = _length(sig, arg.bounds[0])
        values += [
            ("array copied, then refused by its size", np.zeros(n + 1, np.float64)),
            ("array taken in place, then refused by its size", np.zeros(n + 1, DTYPES[arg.dtype])),
            ("list of text", ["x"] * 3),
        ]
    return values


def argument_sets(sig):
    """(label, args, kwargs): successful calls, with each argument in several forms, and a
    failure at each argument on each of the paths where a conversion may fail."""
    good = {a.name: _good(sig, a) for a in sig.required + sig.optional}
    required = [a.name for a in sig.required]

    def with_value(label, name=None, value=None):
        values = dict(good) if name is None else dict(good, **{name: value})
        return (
            label,
            [values[n] for n in required],
            {o.name: values[o.name] for o in sig.optional},
        )

    sets = [with_value("valid"), ("optional arguments omitted", [good[n] for n in required], {})]
    for a in sig.required + sig.optional:
        sets += [
            with_value("%s as %s" % (a.name, label), a.name, v)
            for label, v in _other_forms(a, good[a.name])
        ]
        sets += [
            with_value("%s: %s" % (a.name, label), a.name, v) for label, v in _bad_values(sig, a)
        ]
    sets.append(("surplus arguments", [good[n] for n in required] + list(range(9)), {}))
    return sets


# ---- measuring ---------------------------------------------------------------------------------


def call(routine, args, kwargs):
    try:
        routine(*args, **kwargs)
    except Exception:  # noqa: BLE001 - the failing paths are among those measured
        pass


SHARED = [None, True, False, np.dtype(np.float32), np.dtype(np.float64), np.dtype(np.int32)]


def watched(routine, args, kwargs):
    """The objects whose reference counts the calls must leave as they were: the arguments
    (but small ints, which the whole interpreter shares), the routine and shared singletons."""
    objs = [routine] + SHARED
    for a in list(args) + list(kwargs.values()):
        if not (type(a) is int and -5 <= a <= 256):
            objs.append(a)
    return objs


def _describe(obj):
    return (type(obj).__name__ if isinstance(obj, (str, np.ndarray)) else repr(obj))[:40]


def growth(routine, args, kwargs, objs, calls):
    """What `calls` calls left behind: changed reference counts, heap growth."""
    counts = after = ()  # every local bound before the counts are taken
    heap_before = heap_after = 0
    counts = [sys.getrefcount(o) for o in objs]
    heap_before = heap()
    for _ in range(calls):
        call(routine, args, kwargs)
    heap_after = heap()
    after = [sys.getrefcount(o) for o in objs]
    changed = [(_describe(o), b, a) for o, b, a in zip(objs, counts, after, strict=True) if a != b]
    return changed, heap_after - heap_before


def measure(routine, args, kwargs):
    """Makes the calls of one argument set; returns what they left behind, or None. Whatever
    grew is measured twice more over ten times the calls: a heap's own bookkeeping grows now
    and then by a step, a lost buffer with every call."""
    objs = watched(routine, args, kwargs)
    # Extra references keep an object that the calls release once too often alive and its
    # count exact (numpy revives its built-in types at zero), so the drop shows.
    ballast = objs * (25 * CALLS)
    call(routine, args, kwargs)
    call(routine, args, kwargs)
    for calls in (CALLS, 10 * CALLS, 10 * CALLS):
        changed, heap = growth(routine, args, kwargs, objs, calls)
        if not changed and heap < PER_CALL * calls:
            return None
    del ballast
    return "reference counts %s, heap %+d bytes over %d calls" % (changed, heap, calls)


@pytest.mark.parametrize("modname, lib", MODULES, ids=[n for n, _ in MODULES])
def test_repeated_calls_leave_nothing_behind(loaded):
    mod, eng = loaded
    sets = [
        (name, routine, label, args, kwargs)
        for name, routine in routines(mod).items()
        for label, args, kwargs in argument_sets(signature(routine))
    ]
    if eng is not None:
        eng.record(False)  # the journal would grow with every call
    gc.collect()
    gc.disable()  # no collection in the middle of a measurement
    leaks = []
    try:
        for _, routine, _, args, kwargs in sets:
            call(routine, args, kwargs)
        rss_before = resident()
        # The C heap first, then Python's heap with tracemalloc.
        assert not tracemalloc.is_tracing()
        for name, routine, label, args, kwargs in sets:
            found = measure(routine, args, kwargs)
            if found:
                leaks.append("%s(%s): %s" % (name, label, found))
        rss_growth = resident() - rss_before
        tracemalloc.start()
        try:
            for name, routine, label, args, kwargs in sets:
                found = measure(routine, args, kwargs)
                if found:
                    leaks.append("%s(%s), traced: %s" % (name, label, found))
        finally:
            tracemalloc.stop()
    finally:
        gc.enable()
        if eng is not None:
            eng.record(True)
    assert leaks == []
    # A payload lost per call on a path that some 40 argument sets share adds 8 MiB or more.
    if not SANITIZED:
        assert rss_growth < 512 * 1024, "resident size grew by %d bytes" % rss_growth
