"""Selections, link geometry and link end nodes: what reaches the engine and what comes back."""

import numpy as np
import pytest

from helpers import f32, script
from standin import Out


def test_polyline_doc_gives_the_array_kinds(m):
    assert m.branchxyzv.__doc__.endswith(
        "Returns\n-------\nxb : rank-1 array('d') with bounds (nbval)\n"
        "yb : rank-1 array('d') with bounds (nbval)\nzb : rank-1 array('f') with bounds (nbval)\n"
        "vb : rank-1 array('f') with bounds (nbval)\nnbpts : int\n"
    )


# ---- selections ------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "status, writes, result",
    [
        (0, {"a1": 12, "a2": 1}, (12, 1)),
        (3, {"a1": 12, "a2": 1}, (0, 1)),  # rejected: no members, the type as the engine left it
        (-1, {"a1": 12}, (0, 0)),
        (0, {}, (0, 0)),
    ],
)
@pytest.mark.parametrize("level, entry", [("2016b", "cSelectLen"), ("2017", "SelectLen")])
def test_getselectlen(build, level, entry, status, writes, result):
    mod, eng = build(level)
    eng.script(entry, ret=status, **writes)
    assert mod.getselectlen("ZONE A") == result
    assert eng.calls() == [(entry, (b"ZONE A", 0, 0, 6))]


@pytest.mark.parametrize("level, entry", [("2016b", "cSelection"), ("2017", "Selection")])
def test_getselect_returns_nbelt_entries_unwritten_ones_zero(build, level, entry):
    mod, eng = build(level)
    eng.script(entry, ret=9, a1=("I", [7, -8]))
    selbuf = mod.getselect(4)
    assert selbuf.dtype == np.int32 and selbuf.tolist() == [7, -8, 0, 0]
    assert eng.calls() == [(entry, (4, Out(selbuf.ctypes.data, 4, "i")))]


def test_getselect_empty_still_calls_the_engine(m, eng):
    selbuf = m.getselect(0)
    assert selbuf.shape == (0,) and selbuf.dtype == np.int32
    [(entry, (nbelt, out))] = eng.calls()
    assert (entry, nbelt, out.n) == ("Selection", 0, 0)


# ---- link geometry -------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "index, bends, nbval",
    [
        (5, 0, 2),
        (5, 3, 5),
        (5, 0xFFFF, 1),  # -1 as a 16-bit count, widened with its sign
        (5, 0x8000, -32766),
        (5, 0x7FFF, 32769),
        (5, 0x10004, 6),  # only the low 16 bits count
        (0, 7, 0),  # no such link: GetNbCoudes is not asked
        (-4, 7, 0),
        (None, 7, 0),  # an index the engine never writes is 0: no link
    ],
)
def test_branchxylen_adds_both_ends_to_the_bends(m, eng, index, bends, nbval):
    script(eng, "GetElementIndex", ret=0, a2=index)
    eng.script("GetNbCoudes", ret=bends)
    assert m.branchxylen("P12") == nbval
    calls = [("GetElementIndex", (1, b"P12", 0, 3))]  # link type 1; the index starts at 0
    if index is not None and index > 0:
        calls.append(("GetNbCoudes", (index,)))
    assert eng.calls() == calls


@pytest.mark.parametrize("index, called", [(5, True), (0, False), (-1, False)])
@pytest.mark.parametrize("level", ["2016", "2016b"])
def test_branchxylen_older_levels_take_the_index_from_the_result(build, level, index, called):
    mod, eng = build(level)
    eng.script("cGetIndexElemByID", ret=index)
    eng.script("GetNbCoudes", ret=2)
    assert mod.branchxylen("P1") == (4 if called else 0)
    calls = [("cGetIndexElemByID", (1, b"P1", 2))]
    if called:
        calls.append(("GetNbCoudes", (index,)))
    assert eng.calls() == calls


POLYLINE = [
    ("branchxyzv", "2016", "cBranchXYZV"),
    ("branchxyzv", "2016b", "cBranchXYZV"),
    ("branchxyzv", "2017", "LinkXYZV"),
    ("branchxyzv", "2025", "LinkXYZV"),
    ("branchxyzdv", "2016a", "cBranchXYZDV"),
    ("branchxyzdv", "2016b", "cBranchXYZDV"),
    ("branchxyzdv", "2017", "LinkXYZDV"),
    ("branchxyzdv", "2025", "LinkXYZDV"),
]


@pytest.mark.parametrize("routine, level, entry", POLYLINE)
def test_polyline_arrays_hold_nbval_points_x_y_at_8_bytes(build, routine, level, entry):
    mod, eng = build(level)
    eng.script(
        entry, ret=2, a3=("D", [0.1, 2.5]), a4=("D", [1e-300]), a5=("F", [0.1]), a6=("F", [7, 8, 9])
    )
    xb, yb, zb, vb, nbpts = getattr(mod, routine)("P1", "Q", 4)
    assert (xb.dtype, yb.dtype, zb.dtype, vb.dtype) == (
        np.float64,
        np.float64,
        np.float32,
        np.float32,
    )
    assert xb.tolist() == [0.1, 2.5, 0.0, 0.0]
    assert yb.tolist() == [1e-300, 0.0, 0.0, 0.0]
    assert zb.tolist() == [f32(0.1), 0.0, 0.0, 0.0]
    assert vb.tolist() == [7.0, 8.0, 9.0, 0.0]  # the arrays stay whole whatever nbpts says
    assert nbpts == 2
    assert eng.calls() == [
        (
            entry,
            (
                b"P1",
                b"Q",
                4,
                Out(xb.ctypes.data, 4, "d"),
                Out(yb.ctypes.data, 4, "d"),
                Out(zb.ctypes.data, 4, "f"),
                Out(vb.ctypes.data, 4, "f"),
                2,
                1,
            ),
        )
    ]


@pytest.mark.parametrize(
    "routine, entry", [("branchxyzv", "LinkXYZV"), ("branchxyzdv", "LinkXYZDV")]
)
def test_polyline_with_no_room(m, eng, routine, entry):
    eng.script(entry, ret=4)
    *arrays, nbpts = getattr(m, routine)("P1", "", 0)
    assert [a.shape for a in arrays] == [(0,)] * 4 and nbpts == 4
    assert [c[0] for c in eng.calls()] == [entry]


@pytest.mark.parametrize("level", ["2018", "2025"])
def test_bbox_keeps_8_byte_reals(build, level):
    mod, eng = build(level)
    eng.script(
        "LinkBBox",
        ret=-2,
        a1=("d", 0.1),
        a2=("d", 0.2),
        a3=("d", -1e-300),
        a4=("d", 123456789.123456789),
    )
    assert mod.bbox("P1") == (0.1, 0.2, -1e-300, 123456789.123456789, -2)
    assert eng.calls() == [("LinkBBox", (b"P1", 0.0, 0.0, 0.0, 0.0, 2))]


def test_bbox_unwritten_values_stay_zero(m, eng):
    eng.script("LinkBBox", ret=1)
    assert m.bbox(None) == (0.0, 0.0, 0.0, 0.0, 1)
    assert eng.calls() == [("LinkBBox", (b"", 0.0, 0.0, 0.0, 0.0, 0))]


# ---- link end nodes ------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "writes, result", [({"a1": 3, "a2": 4}, (3, 4)), ({}, (0, 0)), ({"a2": -1}, (0, -1))]
)
@pytest.mark.parametrize("level, entry", [("2016b", "cGetBranchNodes"), ("2017", "cGetLinkNodes")])
def test_extrnodes(build, level, entry, writes, result):
    mod, eng = build(level)
    eng.script(entry, ret=99, **writes)
    assert mod.extrnodes(7) == result
    assert eng.calls() == [(entry, (7, 0, 0))]
