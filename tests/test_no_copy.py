"""Arrays cross the binding without copies: an input array that already has the required type
and layout reaches the engine (or the computation routine) at the caller's own address, and a
hidden output array is returned as the very array the engine wrote into."""

import tracemalloc

import numpy as np
import pytest

import pykel._pykelutl as utl
from standin import Out


def f_order(values, dtype):
    return np.asfortranarray(np.array(values, dtype=dtype))


def read_only(a):
    a.flags.writeable = False
    return a


# (bufres as given, whether the engine reads the caller's own memory)
BUFRES = {
    "int32": (lambda: f_order([1, 2, 3, 4], np.int32), True),
    "uint32, same width": (lambda: f_order([1, 2, 3, 4], np.uint32), True),
    "2-d column-major": (lambda: f_order([[1, 3], [2, 4]], np.int32), True),
    "2-d row-major": (lambda: np.array([[1, 3], [2, 4]], np.int32), False),
    "int64": (lambda: f_order([1, 2, 3, 4], np.int64), False),
    "strided": (lambda: f_order([1, 0, 2, 0, 3, 0, 4, 0], np.int32)[::2], False),
    "byte-swapped": (lambda: f_order([1, 2, 3, 4], ">i4"), False),
    "read-only": (lambda: read_only(f_order([1, 2, 3, 4], np.int32)), False),
    "list": (lambda: [1, 2, 3, 4], False),
}


@pytest.mark.parametrize("case", list(BUFRES))
def test_stat_quantiles_reads_ready_arrays_in_place(m, eng, case):
    make, in_place = BUFRES[case]
    bufres = make()
    qtl = f_order([0.25, 0.75], np.float32)
    tabres = m.stat_quantiles(0, "P", qtl, bufres)
    ((entry, args),) = eng.calls()
    assert entry == "cQuantiles"
    assert args[3].addr == qtl.ctypes.data  # float32 qtl: always the caller's own
    assert args[5].values == (1, 2, 3, 4)  # column-major order in every case
    own = isinstance(bufres, np.ndarray) and args[5].addr == bufres.ctypes.data
    assert own is in_place
    assert args[6] == Out(tabres.ctypes.data, 8, "f")


def test_hidden_arrays_are_the_arrays_the_engine_wrote(m, eng):
    vect = m.getall(0, "P", 10)
    vec_tim, vec_val, vec_len = m.ts(1, "P1", "Q", 30)
    tabres = m.stat_quantiles(0, "P", f_order([0.5], np.float32), f_order([1, 2], np.int32))
    calls = dict(eng.calls())
    assert calls["cGetAll"][3] == Out(vect.ctypes.data, 10, "f")
    assert calls["TSValbyId"][4:6] == (
        Out(vec_tim.ctypes.data, 30, "f"),
        Out(vec_val.ctypes.data, 30, "f"),
    )
    assert calls["cQuantiles"][6] == Out(tabres.ctypes.data, 2, "f")
    # The engine's answers are in them, and each array owns its memory (no view of a copy).
    assert vect[:4].all() and not vect[4:].any()
    assert vec_len == 25 and vec_val[:25].all() and not vec_val[25:].any()
    assert tabres.all()
    for a in (vect, vec_tim, vec_val, tabres):
        assert a.base is None and a.flags.owndata and a.flags.f_contiguous


N = 1_000_000  # vertices: 8 MB per coordinate array


def allocated_during(call):
    """Peak memory allocated through Python's and numpy's allocators during `call`."""
    tracemalloc.start()
    try:
        base = tracemalloc.get_traced_memory()[0]
        result = call()
        return result, tracemalloc.get_traced_memory()[1] - base
    finally:
        tracemalloc.stop()


@pytest.mark.parametrize(
    "dtype, step, in_place",
    [(np.float64, 1, True), (np.float32, 1, False), (np.float64, 2, False)],
)
def test_dist_to_poly_reads_ready_arrays_in_place(dtype, step, in_place):
    # A straight polyline along the x axis from 0 to 1; the point (0.5, 1) lies 1 above its
    # middle. A copy of one coordinate array would take 8 MB.
    xpoly = np.linspace(0.0, 1.0, N * step).astype(dtype)[::step]
    ypoly = np.zeros(N * step, dtype)[::step]
    result, extra = allocated_during(lambda: utl.dist_to_poly(0.5, 1.0, xpoly, ypoly))
    assert result == pytest.approx((1.0, 0.5, 0.5), abs=1e-6)
    if in_place:
        assert extra < N  # a few small objects, no array
    else:
        assert extra >= 8 * N
