"""Result statistics: attributes of all elements, extremes and means, quantiles and cumulated
durations. Each case asserts what reached the engine (argument order, counts, arrays in place
or copied) and what came back to Python."""

import numpy as np
import pytest

from helpers import aligned_f32, error_class_of, f32, negative_size
from standin import Arr, Out

PATTERN_END = 0.6  # consumption at hour 24 in the demonstration network
FLOWS = [4.25, 2.75, 0.75]  # base flows of P1..P3


# ---- getall -----------------------------------------------------------------------------------


def test_getall_hands_the_engine_the_result_array(m, eng):
    eng.script("cGetAll", a3=("F", [1.5, -2.25]))
    vect = m.getall(1, "Q", 3)
    assert vect.dtype == np.float32 and vect.shape == (3,)
    assert vect.tolist() == [1.5, -2.25, 0.0]  # what the engine leaves stays 0
    assert eng.calls() == [("cGetAll", (1, b"Q", 3, Out(vect.ctypes.data, 3, "f"), 1))]


@pytest.mark.parametrize("nbval", [2, 3, 5])
def test_getall_default_answer_fills_at_most_nbval(m, eng, nbval):
    vect = m.getall(typelt=1, attr=b"Q", nbval=nbval)
    expected = [f32(np.float32(q) * np.float32(PATTERN_END)) for q in FLOWS][:nbval]
    assert vect.tolist() == expected + [0.0] * (nbval - len(expected))


def test_getall_zero_elements_still_calls(m, eng):
    vect = m.getall(0, "P", 0)
    assert vect.shape == (0,)
    assert eng.calls() == [("cGetAll", (0, b"P", 0, Out(vect.ctypes.data, 0, "f"), 1))]


# ---- getallminmax -----------------------------------------------------------------------------


def test_getallminmax_reorders_the_five_arrays(m, eng):
    # The engine takes tmin, vmin, tmax, vmax, vmoy: each gets its own marker values.
    eng.script(
        "cGetAllMinMax",
        a3=("F", [10, 11]),  # tmin
        a4=("F", [20, 21]),  # vmin
        a5=("F", [30, 31]),  # tmax
        a6=("F", [40, 41]),  # vmax
        a7=("F", [50, 51]),  # vmoy
    )
    vmin, vmax, vmoy, tmin, tmax = m.getallminmax(1, "HH", 2)
    assert [a.tolist() for a in (vmin, vmax, vmoy, tmin, tmax)] == [
        [20, 21],
        [40, 41],
        [50, 51],
        [10, 11],
        [30, 31],
    ]
    ((entry, args),) = eng.calls()
    assert entry == "cGetAllMinMax"
    assert args == (
        1,
        b"HH",
        2,
        Out(tmin.ctypes.data, 2, "f"),
        Out(vmin.ctypes.data, 2, "f"),
        Out(tmax.ctypes.data, 2, "f"),
        Out(vmax.ctypes.data, 2, "f"),
        Out(vmoy.ctypes.data, 2, "f"),
        2,
    )


def test_getallminmax_default_answer(m, eng):
    vmin, vmax, vmoy, tmin, tmax = m.getallminmax(1, "Q", 3)
    assert vmin.tolist() == [f32(np.float32(q) * np.float32(0.45)) for q in FLOWS]
    assert vmax.tolist() == [f32(np.float32(q) * np.float32(1.5)) for q in FLOWS]
    assert tmin.tolist() == [2.0] * 3 and tmax.tolist() == [18.0] * 3
    assert all(lo < mean < hi for lo, mean, hi in zip(vmin, vmoy, vmax, strict=True))


# ---- stat_quantiles ---------------------------------------------------------------------------


def test_stat_quantiles_returns_a_column_major_lres_by_nqtl_table(m, eng):
    qtl = aligned_f32([0.1, 0.5, 0.9])
    bufres = np.arange(1, 11, dtype=np.int32)
    eng.script("cQuantiles", a6=("F", list(range(30))))
    tabres = m.stat_quantiles(1, "Q", qtl, bufres)
    assert tabres.shape == (10, 3) and tabres.dtype == np.float32
    assert tabres.flags.f_contiguous
    # the engine's position i + j*lres is row i (element), column j (quantile)
    assert all(tabres[i, j] == i + 10 * j for i in range(10) for j in range(3))
    assert eng.calls() == [
        (
            "cQuantiles",
            (
                1,
                b"Q",
                3,
                Arr(qtl.ctypes.data, tuple(qtl.tolist())),
                10,
                Arr(bufres.ctypes.data, tuple(range(1, 11))),
                Out(tabres.ctypes.data, 30, "f"),
                1,
            ),
        )
    ]


def test_stat_quantiles_converts_lists_and_smaller_counts(m, eng):
    tabres = m.stat_quantiles(0, "P", [0.25, 0.75, 1.0], [4, 2, 1], lres=2, nqtl=1)
    assert tabres.shape == (2, 1)
    ((entry, (typres, sattr, nqtl, qtl, lres, bufres, out, length)),) = eng.calls()
    assert (nqtl, qtl.values, lres, bufres.values) == (1, (0.25,), 2, (4, 2))
    assert (typres, sattr, length, out.n) == (0, b"P", 1, 2)


def test_stat_quantiles_default_answer(m, eng):
    tabres = m.stat_quantiles(1, "Q", [0.0, 1.0], [3, 1, 9])
    lo = [f32(np.float32(q) * np.float32(0.45)) for q in FLOWS]
    hi = [f32(np.float32(q) * np.float32(1.5)) for q in FLOWS]
    assert tabres.tolist() == [[lo[2], hi[2]], [lo[0], hi[0]], [0.0, 0.0]]  # no element 9


@pytest.mark.parametrize(
    "kwargs, text",
    [
        ({"nqtl": 4}, "(len(qtl)>=nqtl) failed for 2nd keyword nqtl: stat_quantiles:nqtl=4"),
        ({"lres": 3}, "(len(bufres)>=lres) failed for 1st keyword lres: stat_quantiles:lres=3"),
        # nqtl is settled and checked first
        (
            {"lres": 3, "nqtl": 4},
            "(len(qtl)>=nqtl) failed for 2nd keyword nqtl: stat_quantiles:nqtl=4",
        ),
    ],
)
def test_stat_quantiles_dependent_size_checks(m, eng, kwargs, text):
    with pytest.raises(Exception) as e:
        m.stat_quantiles(1, "Q", [0.1, 0.5, 0.9], [1, 2], **kwargs)
    assert error_class_of(e) == "_pykelqor.error"
    assert str(e.value) == text
    assert eng.calls() == []


def test_stat_quantiles_equal_and_zero_counts_pass(m, eng):
    assert m.stat_quantiles(1, "Q", [0.5, 0.9], [1, 2], lres=2, nqtl=2).shape == (2, 2)
    empty = m.stat_quantiles(1, "Q", [0.5, 0.9], [1, 2], lres=0)
    assert empty.shape == (0, 2)
    assert [c[1][4] for c in eng.calls()] == [2, 0]  # the engine is called with lres 0 too


def test_stat_quantiles_negative_count_fails_at_the_table(m, eng):
    with pytest.raises(ValueError) as e:
        m.stat_quantiles(1, "Q", [0.5, 0.9], [1, 2], lres=-2)
    assert str(e.value) == negative_size("-2,2,")
    assert eng.calls() == []


def test_stat_quantiles_converts_nqtl_before_lres(m, eng):
    with pytest.raises(ValueError) as e:
        m.stat_quantiles(1, "Q", [0.5], [1], lres="x", nqtl="y")
    assert str(e.value) == "_pykelqor.stat_quantiles() 2nd keyword (nqtl) can't be converted to int"
    with pytest.raises(TypeError) as e:
        m.stat_quantiles(None, "Q", [0.5], [1])
    assert (
        str(e.value) == "_pykelqor.stat_quantiles() 1st argument (typres) can't be converted to int"
    )
    assert eng.calls() == []


def test_stat_input_array_conversion_errors_pass_through(m, eng):
    with pytest.raises(ValueError):
        m.stat_quantiles(1, "Q", [0.5], ["x"])
    with pytest.raises(ValueError):
        m.stat_duration(1, "Q", ">", 1.0, [[1, 2], [3]])
    assert eng.calls() == []


@pytest.mark.parametrize(
    "qtl, in_place",
    [
        (aligned_f32([0.5, 0.9]), True),
        (np.array([0.5, 0.9]), False),  # float64: converted
        (aligned_f32([0.5, 0.0, 0.9])[::2], False),  # strided
    ],
)
def test_stat_quantiles_passes_layout_ready_arrays_in_place(m, eng, qtl, in_place):
    bufres = np.array([1, 2], dtype=np.int32)
    m.stat_quantiles(1, "Q", qtl, bufres)
    ((_, args),) = eng.calls()
    assert args[3].values == (0.5, f32(0.9))
    assert (args[3].addr == qtl.ctypes.data) is in_place
    assert args[5].addr == bufres.ctypes.data


# ---- stat_squantiles --------------------------------------------------------------------------


def test_stat_squantiles_rows_come_from_lres(m, eng):
    qtl = aligned_f32([0.0, 1.0])
    tabres = m.stat_squantiles("LINKS", "Q", 5, qtl)
    assert tabres.shape == (5, 2) and tabres.flags.f_contiguous
    assert tabres[3:].tolist() == [[0.0, 0.0]] * 2  # the selection has 3 pipes
    assert tabres[0].tolist() == [
        f32(np.float32(4.25) * np.float32(0.45)),
        f32(np.float32(4.25) * np.float32(1.5)),
    ]
    assert eng.calls() == [
        (
            "cSQuantiles",
            (
                b"LINKS",
                b"Q",
                2,
                Arr(qtl.ctypes.data, (0.0, 1.0)),
                5,
                Out(tabres.ctypes.data, 10, "f"),
                5,
                1,
            ),
        )
    ]


def test_stat_squantiles_checks_nqtl(m, eng):
    with pytest.raises(Exception) as e:
        m.stat_squantiles("S", "Q", 1, [0.5, 0.6], nqtl=3)
    assert error_class_of(e) == "_pykelqor.error"
    assert str(e.value) == "(len(qtl)>=nqtl) failed for 1st keyword nqtl: stat_squantiles:nqtl=3"
    assert m.stat_squantiles("S", "Q", 1, [0.5, 0.6], nqtl=None).shape == (1, 2)
    assert [c[0] for c in eng.calls()] == ["cSQuantiles"]


# ---- stat_duration and stat_sduration ---------------------------------------------------------


@pytest.mark.parametrize("seuil, sent", [(0.1, f32(0.1)), (3, 3.0), (1e300, float("inf"))])
def test_stat_duration_narrows_seuil_and_reorders(m, eng, seuil, sent):
    bufres = np.array([2, 3], dtype=np.int32)
    eng.script("cDuree_Cumulee", a6=("F", [7.5, 8.5]))
    tabres = m.stat_duration(1, "V", ">=", seuil, bufres)
    assert tabres.tolist() == [7.5, 8.5]
    assert eng.calls() == [
        (
            "cDuree_Cumulee",
            (
                1,
                b"V",
                b">=",
                sent,
                2,
                Arr(bufres.ctypes.data, (2, 3)),
                Out(tabres.ctypes.data, 2, "f"),
                1,
                2,
            ),
        )
    ]


def test_stat_duration_checks_lres_and_its_messages(m, eng):
    with pytest.raises(Exception) as e:
        m.stat_duration(1, "Q", ">", 1.0, [1, 2], lres=3)
    assert error_class_of(e) == "_pykelqor.error"
    assert str(e.value) == "(len(bufres)>=lres) failed for 1st keyword lres: stat_duration:lres=3"
    with pytest.raises(ValueError) as e:
        m.stat_duration(1, "Q", ">", "hot", [1, 2])
    assert (
        str(e.value) == "_pykelqor.stat_duration() 4th argument (seuil) can't be converted to float"
    )
    assert eng.calls() == []
    tabres = m.stat_duration(1, "Q", ">", 1.0, [1, 2], lres=1)  # a smaller count passes
    assert tabres.shape == (1,)
    ((_, args),) = eng.calls()
    assert args[4] == 1 and args[6] == Out(tabres.ctypes.data, 1, "f")


def test_stat_duration_default_answer_counts_hours(m, eng):
    # P1 carries 4.25 l/s times the daily pattern: above 5.0 l/s during 8 of the 25 hours
    assert m.stat_duration(1, "Q", ">", 5.0, [1, 3]).tolist() == [8.0, 0.0]
    assert m.stat_sduration("LINKS", "Q", "<=", 5.0, 4).tolist() == [17.0, 25.0, 25.0, 0.0]


def test_stat_sduration_passes_its_arguments_unchanged(m, eng):
    eng.script("cSDuree_Cumulee", a5=("F", [1, 2, 3]))
    tabres = m.stat_sduration(sel=b"SEL", sattr="P", sop="<", seuil=0.1, lres=2)
    assert tabres.tolist() == [1.0, 2.0]  # never beyond lres
    assert eng.calls() == [
        (
            "cSDuree_Cumulee",
            (b"SEL", b"P", b"<", f32(0.1), 2, Out(tabres.ctypes.data, 2, "f"), 3, 1, 1),
        )
    ]


# ---- levels -----------------------------------------------------------------------------------


@pytest.mark.parametrize("level", ["2016", "2016a", "2016b", "2017", "2025"])
def test_statistics_at_every_level(build, level):
    mod, eng = build(level)
    vect = mod.getall(2, "HH", 1)
    assert eng.calls() == [("cGetAll", (2, b"HH", 1, Out(vect.ctypes.data, 1, "f"), 2))]
    if level not in ("2016", "2016a"):  # the quantiles and durations come at 2016b
        tabres = mod.stat_quantiles(1, "Q", [0.5], [2])
        ((entry, args),) = eng.calls()
        assert entry == "cQuantiles" and args[:3] == (1, b"Q", 1) and args[4] == 1
        assert args[6] == Out(tabres.ctypes.data, 1, "f")
