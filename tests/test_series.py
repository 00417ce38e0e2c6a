"""Hydraulic simulation and time series: the rounding of times to hundredths, the clamped
fixed interval, the scaling of demand values and the 4-character device attribute, with what
reaches the engine and what comes back."""

import math

import numpy as np
import pytest

from helpers import f32, message, negative_size
from standin import Out


def module_name(mod):
    return mod.__name__.split(".")[-1]


def positive_zero(x):
    return x == 0.0 and math.copysign(1.0, x) == 1.0


# ---- simulation and result span ------------------------------------------------------------


@pytest.mark.parametrize(
    "level, routine, entry",
    [
        ("2016", "solveh", "cSolveH"),
        ("2016b", "solveh", "cSolveH"),
        ("2017", "simulh", "SolveH"),
        ("2025", "simulh", "SolveH"),
    ],
)
def test_simulation_returns_the_engines_status(build, level, routine, entry):
    mod, eng = build(level)
    eng.script(entry, ret=-3)
    assert getattr(mod, routine)() == -3
    assert eng.calls() == [(entry, ())]


@pytest.mark.parametrize("level", ["2016", "2025"])
def test_tslen(build, level):
    mod, eng = build(level)
    eng.script("GetNbValProfilResultat", ret=-1)
    assert mod.tslen() == -1
    assert eng.calls() == [("GetNbValProfilResultat", ())]


# (engine time as a 4-byte real, the time returned)
ROUNDING = [
    (0.125, 0.12999999523162842),  # 12.5 hundredths: away from zero
    (-0.125, -0.12999999523162842),
    (0.1, 0.09999999403953552),  # 10 times the single-precision 0.01
    (0.015, 0.009999999776482582),  # stored as 0.0149999996: 1 hundredth
    (2.675, 2.669999837875366),
    (0.0, 0.0),
    (1.0, 1.0),
    (24.0, 24.0),
    (3600.0, 3600.0),
    (604800.0, 604800.0),
    (21474836.0, 21474836.0),  # the largest magnitudes whose hundredths fit 32 bits
    (-21474836.0, -21474836.0),
    # Beyond that a single-precision time is a whole number, already on the grid of
    # hundredths: it comes back unchanged, never through an out-of-range conversion.
    (21474838.0, 21474838.0),
    (-21474838.0, -21474838.0),
    (3e9, f32(3e9)),
    (-1e38, f32(-1e38)),
    (math.inf, math.inf),
    (-math.inf, -math.inf),
]


@pytest.mark.parametrize("t, rounded", ROUNDING)
def test_tsinterv_rounds_both_times_to_hundredths(m, eng, t, rounded):
    eng.script("GetDateMinMax", ret=25, a0=("f", t), a1=("f", -t))
    tmin, tmax, nbval = m.tsinterv()
    assert (tmin, tmax, nbval) == (rounded, -rounded, 25)
    assert eng.calls() == [("GetDateMinMax", (0.0, 0.0))]


@pytest.mark.parametrize("t, rounded", ROUNDING)
def test_wqtsinfo_rounds_its_end_time_to_hundredths(m, eng, t, rounded):
    eng.script("GetWQTSInfo", ret=7, a1=("f", t))
    assert m.wqtsinfo(2) == (7, rounded)
    assert eng.calls() == [("GetWQTSInfo", (2, 0.0))]  # the end time starts at 0.0


def test_nan_times_stay_nan(m, eng):
    eng.script("GetDateMinMax", ret=1, a0=("f", math.nan), a1=("f", 0.125))
    tmin, tmax, _ = m.tsinterv()
    assert math.isnan(tmin) and tmax == 0.12999999523162842
    eng.script("GetWQTSInfo", ret=1, a1=("f", math.nan))
    assert math.isnan(m.wqtsinfo(0)[1])


def test_unwritten_times_come_back_as_zero(m, eng):
    eng.script("GetDateMinMax", ret=4)
    eng.script("GetWQTSInfo", ret=5)
    assert m.tsinterv() == (0.0, 0.0, 4)
    assert m.wqtsinfo(1) == (5, 0.0)


@pytest.mark.parametrize("level", ["2016", "2020"])
def test_time_span_at_older_levels(build, level):
    mod, eng = build(level)
    eng.script("GetDateMinMax", ret=3, a0=("f", 0.125), a1=("f", 2.675))
    assert mod.tsinterv() == (0.12999999523162842, 2.669999837875366, 3)
    if level == "2020":
        eng.script("GetWQTSInfo", ret=2, a1=("f", 0.015))
        assert mod.wqtsinfo(0) == (2, 0.009999999776482582)


# ---- result and measurement series ---------------------------------------------------------

# (positional and keyword arguments after nbval, the interval the engine receives)
INTERVALS = [
    ((), {}, 0.0),
    ((None,), {}, 0.0),
    ((), {"fixed_interval": None}, 0.0),
    ((-1.0,), {}, 0.0),
    ((-0.0,), {}, 0.0),
    ((math.nan,), {}, 0.0),
    ((0.0,), {}, 0.0),
    ((0.25,), {}, 0.25),
    ((), {"fixed_interval": 0.1}, f32(0.1)),
]

SERIES = [
    ("ts", "2016b", "cTSValbyId"),
    ("ts", "2017", "TSValbyId"),
    ("ms", "2016b", "cTSMesbyId"),
    ("ms", "2017", "TSMesbyId"),
]


@pytest.mark.parametrize("routine, level, entry", SERIES)
@pytest.mark.parametrize("args, kwargs, sent", INTERVALS)
def test_series_send_the_clamped_interval(build, routine, level, entry, args, kwargs, sent):
    mod, eng = build(level)
    eng.script(entry, ret=2, a4=("F", [0.0, 1.5]), a5=("F", [40.5, 0.1]))
    vec_tim, vec_val, vec_len = getattr(mod, routine)(0, "N1", "P", 3, *args, **kwargs)
    assert vec_tim.dtype == vec_val.dtype == np.float32
    assert vec_tim.tolist() == [0.0, 1.5, 0.0]  # nbval entries, unwritten ones zero
    assert vec_val.tolist() == [40.5, f32(0.1), 0.0]
    assert vec_len == 2
    [(name, received)] = eng.calls()
    assert (name, received) == (
        entry,
        (
            0,
            b"N1",
            b"P",
            3,
            Out(vec_tim.ctypes.data, 3, "f"),
            Out(vec_val.ctypes.data, 3, "f"),
            sent,
            2,
            1,
        ),
    )
    assert math.copysign(1.0, received[6]) == 1.0  # +0.0, never -0.0


@pytest.mark.parametrize("routine, level, entry", SERIES)
def test_series_with_no_room(build, routine, level, entry):
    mod, eng = build(level)
    eng.script(entry, ret=12)
    vec_tim, vec_val, vec_len = getattr(mod, routine)(1, "P1", "Q", 0)
    assert vec_tim.shape == vec_val.shape == (0,) and vec_len == 12
    assert [c[0] for c in eng.calls()] == [entry]


@pytest.mark.parametrize("level, entry", [("2016b", "cNbMesbyId"), ("2017", "NbMesbyId")])
def test_mslen(build, level, entry):
    mod, eng = build(level)
    eng.script(entry, ret=13)
    assert mod.mslen(1, "P2", "Q") == 13
    assert eng.calls() == [(entry, (1, b"P2", b"Q", 2, 1))]


# ---- demand series ---------------------------------------------------------------------------


@pytest.mark.parametrize(
    "level, sent, ret, writes, count",
    [
        ("2016", (b"DOM", 3), 25, {}, 25),  # the older engine returns the count
        ("2016b", (b"DOM", 3), -2, {}, -2),
        ("2017", (b"DOM", 0, 3), 99, {"a1": 25}, 25),  # later ones write it
        ("2025", (b"DOM", 0, 3), 99, {}, 0),
    ],
)
def test_demand_tslen_count_by_level(build, level, sent, ret, writes, count):
    mod, eng = build(level)
    eng.script("NBTSDemand", ret=ret, **writes)
    assert mod.demand_tslen("DOM") == count
    assert eng.calls() == [("NBTSDemand", sent)]


@pytest.mark.parametrize("writes, count", [({"a2": 24}, 24), ({}, 0)])
def test_demandcz_tslen_returns_the_count_written(m, eng, writes, count):
    eng.script("NBTSDemandCZ", ret=99, **writes)
    assert m.demandcz_tslen("DOM", "Z1") == count
    assert eng.calls() == [("NBTSDemandCZ", (b"DOM", b"Z1", 0, 3, 2))]


DEMAND = [
    ("demand_ts", "2016", ("DOM",), "TSDemand", (b"DOM",), (3,)),
    ("demand_ts", "2025", ("DOM",), "TSDemand", (b"DOM",), (3,)),
    ("demandcz_ts", "2021", ("DOM", "Z12"), "TSDemandCZ", (b"DOM", b"Z12"), (3, 3)),
    ("demandcz_ts", "2025", ("DOM", "Z12"), "TSDemandCZ", (b"DOM", b"Z12"), (3, 3)),
]


@pytest.mark.parametrize("routine, level, args, entry, strings, lengths", DEMAND)
def test_demand_values_come_back_in_hundredths(
    build, routine, level, args, entry, strings, lengths
):
    mod, eng = build(level)
    k = len(strings)  # position of nbval among the engine's arguments
    eng.script(
        entry,
        ret=3,
        **{
            "a%d" % (k + 1): ("F", [0.0, 1.0, 2.0]),
            "a%d" % (k + 2): ("F", [250.0, 10.0, 1.0]),
            "a%d" % (k + 3): 4,
        },
    )
    vec_tim, vec_val, vec_len, mode = getattr(mod, routine)(*args, 5)
    assert vec_tim.tolist() == [0.0, 1.0, 2.0, 0.0, 0.0]  # times are not scaled
    assert vec_val.tolist() == [2.5, 0.09999999403953552, 0.009999999776482582, 0.0, 0.0]
    assert vec_val.dtype == np.float32
    assert (vec_len, mode) == (3, 4)
    assert eng.calls() == [
        (
            entry,
            strings
            + (5, Out(vec_tim.ctypes.data, 5, "f"), Out(vec_val.ctypes.data, 5, "f"), 0)
            + lengths,
        )
    ]


@pytest.mark.parametrize("routine, level, args, entry, strings, lengths", DEMAND[1::2])
def test_demand_scaling_covers_the_callers_count(
    build, routine, level, args, entry, strings, lengths
):
    mod, eng = build(level)
    k = len(strings)
    # the engine reports one value and writes 1 back into nbval: every entry is still scaled
    eng.script(entry, ret=1, **{"a%d" % k: 1, "a%d" % (k + 2): ("F", [100.0, 300.0, -50.0])})
    vec_tim, vec_val, vec_len, mode = getattr(mod, routine)(*args, 3)
    assert vec_val.tolist() == [
        f32(np.float32(100.0) * np.float32(0.01)),
        f32(np.float32(300.0) * np.float32(0.01)),
        f32(np.float32(-50.0) * np.float32(0.01)),
    ]
    assert (vec_len, mode) == (1, 0)


@pytest.mark.parametrize("routine, level, args, entry, strings, lengths", DEMAND[1::2])
def test_demand_with_no_room(build, routine, level, args, entry, strings, lengths):
    mod, eng = build(level)
    eng.script(entry, ret=24, **{"a%d" % (len(strings) + 3): 2})
    vec_tim, vec_val, vec_len, mode = getattr(mod, routine)(*args, 0)
    assert vec_tim.shape == vec_val.shape == (0,)
    assert (vec_len, mode) == (24, 2)
    assert [c[0] for c in eng.calls()] == [entry]


# ---- device series ---------------------------------------------------------------------------


@pytest.mark.parametrize(
    "args, sattr",
    [((), b""), ((None,), b""), (("",), b""), (("STAT",), b"STAT"), (("ABCDEF",), b"ABCDEF")],
)
def test_device_tslen_sends_the_attribute_with_its_own_length(m, eng, args, sattr):
    eng.script("NBTSDevice", ret=99, a2=17)
    assert m.device_tslen("PU1", *args) == 17
    assert eng.calls() == [("NBTSDevice", (b"PU1", sattr, 0, 3, len(sattr)))]


@pytest.mark.parametrize(
    "level, ret, writes, sent, count",
    [
        ("2016", 6, {}, (b"PU1", b"Q", 3, 1), 6),
        ("2016b", -4, {}, (b"PU1", b"Q", 3, 1), -4),
        ("2017", 99, {"a2": 6}, (b"PU1", b"Q", 0, 3, 1), 6),
        ("2017", 99, {}, (b"PU1", b"Q", 0, 3, 1), 0),
    ],
)
def test_device_tslen_count_by_level(build, level, ret, writes, sent, count):
    mod, eng = build(level)
    eng.script("NBTSDevice", ret=ret, **writes)
    assert mod.device_tslen("PU1", sattr="Q") == count
    assert eng.calls() == [("NBTSDevice", sent)]


# (arguments after nbval, the 4 characters the engine receives)
DEVICE_ATTRIBUTES = [
    ({}, b"    "),
    ({"sattr": None}, b"    "),
    ({"sattr": ""}, b"    "),
    ({"sattr": "Q"}, b"Q   "),
    ({"sattr": "STAT"}, b"STAT"),
    ({"sattr": "ABCDEF"}, b"ABCD"),
    ({"sattr": b"Q\0Z"}, b"Q   "),
]


@pytest.mark.parametrize("kwargs, attr4", DEVICE_ATTRIBUTES)
@pytest.mark.parametrize("args, ikwargs, interval", INTERVALS)
def test_device_ts(m, eng, kwargs, attr4, args, ikwargs, interval):
    eng.script("TSDevice", ret=2, a4=("F", [0.0, 6.0]), a5=("F", [250.0, 1.0]), a6=3)
    vec_tim, vec_val, vec_len, mode = m.device_ts("PU1", 3, *args, **ikwargs, **kwargs)
    assert vec_tim.tolist() == [0.0, 6.0, 0.0]
    assert vec_val.tolist() == [250.0, 1.0, 0.0]  # never scaled
    assert vec_val.dtype == np.float32
    assert (vec_len, mode) == (2, 3)
    [(name, received)] = eng.calls()
    assert (name, received) == (
        "TSDevice",
        (
            b"PU1",
            attr4,
            3,
            interval,
            Out(vec_tim.ctypes.data, 3, "f"),
            Out(vec_val.ctypes.data, 3, "f"),
            0,
            3,
            4,
        ),
    )
    assert math.copysign(1.0, received[3]) == 1.0


@pytest.mark.parametrize("level", ["2016", "2016b"])
@pytest.mark.parametrize("kwargs, attr4", DEVICE_ATTRIBUTES)
def test_device_ts_older_levels_have_no_interval_and_integer_values(build, level, kwargs, attr4):
    mod, eng = build(level)
    eng.script("TSDevice", ret=2, a3=("F", [0.0, 6.0]), a4=("I", [1, -2]), a5=3)
    vec_tim, vec_val, vec_len, mode = mod.device_ts("PU1", 3, **kwargs)
    assert vec_tim.dtype == np.float32 and vec_tim.tolist() == [0.0, 6.0, 0.0]
    assert vec_val.dtype == np.int32 and vec_val.tolist() == [1, -2, 0]
    assert (vec_len, mode) == (2, 3)
    assert eng.calls() == [
        (
            "TSDevice",
            (
                b"PU1",
                attr4,
                3,
                Out(vec_tim.ctypes.data, 3, "f"),
                Out(vec_val.ctypes.data, 3, "i"),
                0,
                3,
                4,
            ),
        )
    ]


@pytest.mark.parametrize("level", ["2016b", "2017"])
def test_device_attribute_buffer_is_rewritten_for_every_call(build, level):
    mod, eng = build(level)
    for sattr in ["ABCDEF", "Q", None, "XY"]:
        mod.device_ts("PU1", 1, sattr=sattr)
    assert [c[1][1] for c in eng.calls()] == [b"ABCD", b"Q   ", b"    ", b"XY  "]


@pytest.mark.parametrize(
    "level, exc, text",
    [
        (
            "2016b",
            UnicodeEncodeError,
            "string_from_pyobj failed in converting 1st keyword `sattr' of %s.device_ts to C string",
        ),
        ("2017", TypeError, "%s.device_ts() 2nd argument (nbval) can't be converted to int"),
    ],
)
def test_device_ts_conversion_order_by_level(build, level, exc, text):
    mod, eng = build(level)
    with pytest.raises(exc) as info:
        mod.device_ts("PU1", None, sattr="\u00e9")  # both nbval and sattr are unconvertible
    assert message(info.value) == text % module_name(mod)
    assert eng.calls() == []


# ---- sizes -----------------------------------------------------------------------------------


def test_negative_size_at_an_older_level(build):
    mod, eng = build("2016b")
    with pytest.raises(ValueError) as info:
        mod.device_ts("PU1", -1, "Q")
    assert str(info.value) == negative_size("-1,")
    assert eng.calls() == []


@pytest.mark.parametrize("routine, args", [("ts", (1, "P1", "Q", 5)), ("ms", (1, "P1", "Q", 5))])
def test_infinite_fixed_interval_gives_one_point_at_0h(m, routine, args):
    # The stand-in samples its day at the interval: an infinite one leaves the first point only.
    tim, val, n = getattr(m, routine)(*args, fixed_interval=float("inf"))
    assert n == 1 and tim[0] == 0.0 and np.isfinite(val[0])
    assert list(tim[1:]) == [0.0] * 4
