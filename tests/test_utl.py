"""The utility module pykel._pykelutl: its surface, argument checks, polyline geometry and
pipe wall shear stress."""

import json
import math
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

import pykel._pykelutl as utl
from helpers import f32

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

ROUTINES = ["dist", "dist_p_seg", "dist_to_poly", "split_poly_at", "shearstress", "shearstress_raw"]


def ulps(a, b):
    """Distance in units in the last place between two 4-byte reals of the same sign."""
    ia = int(np.array(a, dtype=np.float32).view(np.int32))
    ib = int(np.array(b, dtype=np.float32).view(np.int32))
    return abs(ia - ib)


def matches_decimal(got, text):
    """True when got rounds to the decimal text at the text's last written digit."""
    decimals = len(text.split(".")[1]) if "." in text else 0
    return abs(got - float(text)) <= 0.5 * 10.0**-decimals


def raises_error(call):
    """Runs call, which must raise the module's own exception class; returns the exception."""
    with pytest.raises(Exception) as info:
        call()
    exc = info.value
    assert type(exc).__module__ == "_pykelutl" and type(exc).__qualname__ == "error"
    assert type(exc).__mro__[1:] == (Exception, BaseException, object)
    return exc


# ---- module surface ----------------------------------------------------------------------------

MODULE_DOC = (
    "This module '_pykelutl' is auto-generated with f2py (version:2).\nFunctions:\n"
    "  d = dist(x1,y1,x2,y2)\n"
    "  d,s,l = dist_p_seg(xp,yp,x1,y1,x2,y2)\n"
    "  ds,s1,s2 = dist_to_poly(xn,yn,xpoly,ypoly,nb=len(xpoly))\n"
    "  ksplit,xsplit,ysplit,totlen = split_poly_at(xpoly,ypoly,split,nb=len(xpoly))\n"
    "  s,ds = shearstress(diamm,crug,v)\n"
    "  s,ds = shearstress_raw(diamm,crug,v)\n"
    "."
)


def test_module_doc_version_and_namespace():
    assert utl.__doc__ == MODULE_DOC
    assert type(utl.__version__) is bytes and utl.__version__ == b"$Revision: $"
    # The six routine objects and nothing else of the module's own: no module variables and
    # no exception class in the namespace.
    own = {
        k
        for k in vars(utl)
        if k not in {"__name__", "__loader__", "__package__", "__spec__", "__file__"}
    }
    assert own == {"__doc__", "__version__", *ROUTINES}
    assert not hasattr(utl, "error")
    assert not hasattr(utl, "pykelqor")
    assert all(type(getattr(utl, r)).__name__ == "fortran" for r in ROUTINES)


def test_exception_class_is_the_modules_own():
    first = raises_error(lambda: utl.dist_to_poly(0, 0, [], [1.0]))
    second = raises_error(lambda: utl.split_poly_at([], [1.0], 1.0))
    assert type(first) is type(second)
    assert repr(type(first)) == "<class '_pykelutl.error'>"


@pytest.mark.parametrize(
    "routine, expected",
    [
        (
            "dist",
            "d = dist(x1,y1,x2,y2)\n\nWrapper for ``dist``.\n\nParameters\n----------\n"
            "x1 : input float\ny1 : input float\nx2 : input float\ny2 : input float\n\n"
            "Returns\n-------\nd : float\n",
        ),
        (
            "dist_to_poly",
            "ds,s1,s2 = dist_to_poly(xn,yn,xpoly,ypoly,[nb])\n\nWrapper for ``dist_to_poly``.\n\n"
            "Parameters\n----------\nxn : input float\nyn : input float\n"
            "xpoly : input rank-1 array('d') with bounds (nb)\n"
            "ypoly : input rank-1 array('d') with bounds (nb)\n\n"
            "Other Parameters\n----------------\nnb : input int, optional\n    Default: len(xpoly)\n\n"
            "Returns\n-------\nds : float\ns1 : float\ns2 : float\n",
        ),
        (
            "split_poly_at",
            "ksplit,xsplit,ysplit,totlen = split_poly_at(xpoly,ypoly,split,[nb])\n\n"
            "Wrapper for ``split_poly_at``.\n\n"
            "Parameters\n----------\nxpoly : input rank-1 array('d') with bounds (nb)\n"
            "ypoly : input rank-1 array('d') with bounds (nb)\nsplit : input float\n\n"
            "Other Parameters\n----------------\nnb : input int, optional\n    Default: len(xpoly)\n\n"
            "Returns\n-------\nksplit : int\nxsplit : float\nysplit : float\ntotlen : float\n",
        ),
        (
            "shearstress_raw",
            "s,ds = shearstress_raw(diamm,crug,v)\n\nWrapper for ``shearstress_raw``.\n\n"
            "Parameters\n----------\ndiamm : input float\ncrug : input float\nv : input float\n\n"
            "Returns\n-------\ns : float\nds : float\n",
        ),
    ],
)
def test_routine_doc(routine, expected):
    assert getattr(utl, routine).__doc__ == expected


@pytest.mark.parametrize(
    "routine, keywords, nmax",
    [
        ("dist", dict(x1=0, y1=0, x2=3, y2=4), 4),
        ("dist_p_seg", dict(xp=2, yp=1, x1=0, y1=0, x2=4, y2=0), 6),
        ("dist_to_poly", dict(xn=3, yn=0, xpoly=[0, 3, 3], ypoly=[0, 4, 10], nb=3), 5),
        ("split_poly_at", dict(xpoly=[0, 3, 3], ypoly=[0, 4, 10], split=2.5, nb=3), 4),
        ("shearstress", dict(diamm=100, crug=120, v=1), 3),
        ("shearstress_raw", dict(diamm=100, crug=120, v=1), 3),
    ],
)
def test_keywords_and_parse_format(routine, keywords, nmax):
    fn = getattr(utl, routine)
    assert fn(**keywords) == fn(*keywords.values())
    with pytest.raises(TypeError, match=rf"^_pykelutl\.{routine}\(\) takes at most {nmax} "):
        fn(*keywords.values(), 0)


def test_required_and_optional_arguments():
    with pytest.raises(
        TypeError,
        match=r"^_pykelutl\.dist_to_poly\(\) missing required "
        r"argument 'ypoly' \(pos 4\)",
    ):
        utl.dist_to_poly(0, 0, [1.0])
    with pytest.raises(
        TypeError,
        match=r"^_pykelutl\.split_poly_at\(\) missing required "
        r"argument 'split' \(pos 3\)",
    ):
        utl.split_poly_at([1.0], [1.0])


# ---- messages and conversion order -----------------------------------------------------------

BASE = {
    "dist": dict(x1=0, y1=0, x2=3, y2=4),
    "dist_p_seg": dict(xp=2, yp=1, x1=0, y1=0, x2=4, y2=0),
    "dist_to_poly": dict(xn=3, yn=0, xpoly=[0, 3, 3], ypoly=[0, 4, 10]),
    "split_poly_at": dict(xpoly=[0, 3, 3], ypoly=[0, 4, 10], split=2.5),
    "shearstress": dict(diamm=100, crug=0.1, v=1),
    "shearstress_raw": dict(diamm=100, crug=0.1, v=1),
}

SCALAR_MESSAGES = [
    ("dist", "x1", "_pykelutl.dist() 1st argument (x1) can't be converted to double"),
    ("dist", "y1", "_pykelutl.dist() 2nd argument (y1) can't be converted to double"),
    ("dist", "x2", "_pykelutl.dist() 3rd argument (x2) can't be converted to double"),
    ("dist", "y2", "_pykelutl.dist() 4th argument (y2) can't be converted to double"),
    ("dist_p_seg", "xp", "_pykelutl.dist_p_seg() 1st argument (xp) can't be converted to double"),
    ("dist_p_seg", "yp", "_pykelutl.dist_p_seg() 2nd argument (yp) can't be converted to double"),
    ("dist_p_seg", "x1", "_pykelutl.dist_p_seg() 3rd argument (x1) can't be converted to double"),
    ("dist_p_seg", "y1", "_pykelutl.dist_p_seg() 4th argument (y1) can't be converted to double"),
    ("dist_p_seg", "x2", "_pykelutl.dist_p_seg() 5th argument (x2) can't be converted to double"),
    ("dist_p_seg", "y2", "_pykelutl.dist_p_seg() 6th argument (y2) can't be converted to double"),
    (
        "dist_to_poly",
        "xn",
        "_pykelutl.dist_to_poly() 1st argument (xn) can't be converted to double",
    ),
    (
        "dist_to_poly",
        "yn",
        "_pykelutl.dist_to_poly() 2nd argument (yn) can't be converted to double",
    ),
    ("dist_to_poly", "nb", "_pykelutl.dist_to_poly() 1st keyword (nb) can't be converted to int"),
    (
        "split_poly_at",
        "split",
        "_pykelutl.split_poly_at() 3rd argument (split) can't be converted to double",
    ),
    ("split_poly_at", "nb", "_pykelutl.split_poly_at() 1st keyword (nb) can't be converted to int"),
    (
        "shearstress",
        "diamm",
        "_pykelutl.shearstress() 1st argument (diamm) can't be converted to float",
    ),
    (
        "shearstress",
        "crug",
        "_pykelutl.shearstress() 2nd argument (crug) can't be converted to float",
    ),
    ("shearstress", "v", "_pykelutl.shearstress() 3rd argument (v) can't be converted to float"),
    (
        "shearstress_raw",
        "diamm",
        "_pykelutl.shearstress_raw() 1st argument (diamm) can't be converted to float",
    ),
    (
        "shearstress_raw",
        "crug",
        "_pykelutl.shearstress_raw() 2nd argument (crug) can't be converted to float",
    ),
    (
        "shearstress_raw",
        "v",
        "_pykelutl.shearstress_raw() 3rd argument (v) can't be converted to float",
    ),
]


@pytest.mark.parametrize("routine, arg, message", SCALAR_MESSAGES)
@pytest.mark.parametrize("bad, error", [("abc", ValueError), (object(), TypeError)])
def test_scalar_messages(routine, arg, message, bad, error):
    args = dict(BASE[routine], **{arg: bad})
    with pytest.raises(error) as info:
        getattr(utl, routine)(**args)
    assert type(info.value) is error and str(info.value) == message


# A free-bound xpoly (its bound nb defaults to its own length) never fails numpy's dimension
# check; a ypoly held to nb shows its message at the head of numpy's ValueError.
@pytest.mark.parametrize(
    "routine, message",
    [
        (
            "dist_to_poly",
            "failed in converting 4th argument `ypoly' of _pykelutl.dist_to_poly to C/Fortran array",
        ),
        (
            "split_poly_at",
            "failed in converting 2nd argument `ypoly' of _pykelutl.split_poly_at to C/Fortran array",
        ),
    ],
)
def test_ypoly_array_message(routine, message):
    args = dict(BASE[routine], ypoly=[0.0, 4.0])
    with pytest.raises(ValueError) as info:
        getattr(utl, routine)(**args)
    assert str(info.value) == message + " -- 0-th dimension must be fixed to 3 but got 2"


@pytest.mark.parametrize(
    "routine, bad, message",
    [
        # The first failing conversion wins, in the order xn, yn, xpoly, nb, ypoly ...
        ("dist_to_poly", dict(yn="a", nb="b"), "(yn) can't be converted to double"),
        ("dist_to_poly", dict(nb="b", ypoly=[1.0]), "(nb) can't be converted to int"),
        ("dist_to_poly", dict(xpoly=[1.0, 2.0], ypoly=[1.0, 2.0, 3.0]), "must be fixed to 2"),
        # ... and xpoly, split, nb, ypoly.
        ("split_poly_at", dict(xpoly=np.array(["a"]), split="a"), "could not convert string"),
        ("split_poly_at", dict(split="a", ypoly=[1.0]), "(split) can't be converted to double"),
        ("split_poly_at", dict(nb="b", ypoly=[1.0]), "(nb) can't be converted to int"),
        ("shearstress", dict(diamm="a", v="b"), "(diamm) can't be converted to float"),
    ],
)
def test_conversion_order(routine, bad, message):
    with pytest.raises((ValueError, TypeError)) as info:
        getattr(utl, routine)(**dict(BASE[routine], **bad))
    assert message in str(info.value)


def test_string_spelling_a_number_converts_like_the_number():
    assert utl.shearstress("100", "0.1", "1") == utl.shearstress(100, 0.1, 1)
    assert utl.dist_to_poly("3", 0, [0, 3, 3], [0, 4, 10], nb="3") == (2.4, 1.8, 9.2)


# ---- lengths of xpoly and ypoly ------------------------------------------------------------------


@pytest.mark.parametrize(
    "xpoly, ypoly, nb, expected",
    [
        ([1, 2], [0, 0], None, (1.0, 0.0, 1.0)),  # nb = len(xpoly) = 2
        ([1, 2], [0], 1, (1.0, 0.0, 0.0)),  # the first vertex only
        ([1, 2], [5], 0, (math.sqrt(26.0), 0.0, 0.0)),  # nb = 0 takes exactly one ypoly value
        ([1, 2], [0] * 5, -3, (1.0, 0.0, 0.0)),  # a negative nb leaves ypoly's length free
        ([1, 2, 9, 9], [0, 0], 2, (1.0, 0.0, 1.0)),  # xpoly may be longer than nb
    ],
)
def test_polyline_lengths_accepted(xpoly, ypoly, nb, expected):
    kw = {} if nb is None else {"nb": nb}
    assert utl.dist_to_poly(0, 0, xpoly, ypoly, **kw) == expected


@pytest.mark.parametrize(
    "xpoly, ypoly, nb",
    [
        ([1, 2], [0, 0], 1),  # ypoly longer than an explicit nb
        ([1, 2, 3], [1, 2, 3], 2),
        ([1, 2], [0, 0, 0], None),  # ypoly longer than the default nb
        ([], [], None),  # default nb 0 takes exactly one ypoly value
        ([1, 2], [], 0),
        ([1, 2], [5, 6], 0),
    ],
)
def test_polyline_lengths_refused_by_numpy(xpoly, ypoly, nb):
    kw = {} if nb is None else {"nb": nb}
    with pytest.raises(ValueError):
        utl.dist_to_poly(0, 0, xpoly, ypoly, **kw)
    with pytest.raises(ValueError):
        utl.split_poly_at(xpoly, ypoly, 1.0, **kw)


# Arrays that hold fewer values than the routine reads (vertex 1 always, vertices 2..nb when
# nb >= 2) are refused before anything is read.
@pytest.mark.parametrize(
    "xpoly, ypoly, nb, check",
    [
        ([0, 3], [0, 4, 10, 1, 2], 5, "(len(xpoly)>=nb)"),
        ([], [7], 1, "(len(xpoly)>=nb)"),
        ([], [7], 0, "(len(xpoly)>=1)"),
        ([], [7], None, "(len(xpoly)>=1)"),  # the default nb is 0
        ([], [7, 8], -2, "(len(xpoly)>=1)"),
        ([1], [], -2, "(len(ypoly)>=1)"),
        ([], [], -1, "(len(xpoly)>=1)"),
    ],
)
@pytest.mark.parametrize("routine", ["dist_to_poly", "split_poly_at"])
def test_short_polyline_refused(routine, xpoly, ypoly, nb, check):
    kw = {} if nb is None else {"nb": nb}
    if routine == "dist_to_poly":
        call = lambda: utl.dist_to_poly(0, 0, xpoly, ypoly, **kw)  # noqa: E731
    else:
        call = lambda: utl.split_poly_at(xpoly, ypoly, 1.0, **kw)  # noqa: E731
    nb_value = len(xpoly) if nb is None else nb
    exc = raises_error(call)
    assert str(exc) == f"{check} failed for 1st keyword nb: {routine}:nb={nb_value}"


@pytest.mark.parametrize(
    "xpoly",
    [
        [0, 3, 3],  # a list of ints, cast
        np.array([0, 3, 3], dtype=np.int32),
        np.array([0, 3, 3], dtype=np.float32),
        np.array([0, 9, 3, 9, 3, 9], dtype=np.float64)[::2],  # not contiguous
        np.array([[0], [3], [3]], dtype=np.float64),  # taken whole
    ],
)
def test_xpoly_forms(xpoly):
    assert utl.split_poly_at(xpoly, [0, 4, 10], 8) == (2, 3.0, 7.0, 11.0)


def test_input_arrays_read_not_written():
    x = np.array([0.0, 3.0, 3.0])
    y = np.array([0.0, 4.0, 10.0])
    x.flags.writeable = False
    assert utl.dist_to_poly(3, 0, x, y) == (2.4, 1.8, 9.2)
    assert utl.split_poly_at(x, y, 2.5) == (1, 1.5, 2.0, 11.0)
    assert x.tolist() == [0.0, 3.0, 3.0] and y.tolist() == [0.0, 4.0, 10.0]


def test_failed_array_conversion_keeps_dtype_references():
    # numpy's own conversion releases the element type once too often when it fails after
    # allocating; the frame must never let it get there.
    d = np.dtype("float64")
    before = sys.getrefcount(d)
    for _ in range(50):
        with pytest.raises(ValueError):
            utl.split_poly_at("abc", [1.0], 1.0)
        with pytest.raises(ValueError):
            utl.dist_to_poly(0, 0, [1.0, 2.0], np.array(["x", "y"]))
    assert sys.getrefcount(d) == before


# ---- polyline geometry ---------------------------------------------------------------------------


def test_dist():
    assert utl.dist(0, 0, 3, 4) == 5.0
    assert utl.dist(x1=0, y1=0, x2=3, y2=4) == 5.0
    assert type(utl.dist(0, 0, 3, 4)) is float


@pytest.mark.parametrize(
    "args, expected",
    [
        ((2, 1, 0, 0, 4, 0), (1.0, 2.0, 4.0)),  # foot point inside
        ((3, 4, 1, 1, 1, 1), (math.sqrt(13.0), 0.0, 0.0)),  # P1 = P2
        ((3, 4, 0, 0, 5e-09, 0), (5.0, 0.0, 5e-09)),  # shorter than 1e-08: a point
        ((6, 1, 0, 0, 4, 0), (math.sqrt(5.0), 4.0, 4.0)),  # beyond P2
        ((-2, 1, 0, 0, 4, 0), (math.sqrt(5.0), 0.0, 4.0)),  # before P1
        # t = 5e-6: settled by the end points, not the perpendicular distance 1.0
        ((5e-06, 1, 0, 0, 1, 0), (math.sqrt(5e-06 * 5e-06 + 1.0), 0.0, 1.0)),
        ((4, 3, 0, 0, 4, 0), (3.0, 4.0, 4.0)),  # t = 1 exactly: projection
    ],
)
def test_dist_p_seg(args, expected):
    assert utl.dist_p_seg(*args) == expected


def test_dist_to_poly():
    xp, yp = [0, 3, 3], [0, 4, 10]
    # The first segment is nearer than vertex 1 and than the second segment.
    assert utl.dist_to_poly(3, 0, xp, yp) == (2.4, 1.8, 9.2)
    assert utl.dist_to_poly(3, 0, xp, yp[:1], nb=1) == (3.0, 0.0, 0.0)
    # Three sides of a square around N at distance 1: the earliest segment is kept.
    assert utl.dist_to_poly(0, 0, [-1, 1, 1, -1], [1, 1, -1, -1]) == (1.0, 1.0, 5.0)


POLY = ([0, 3, 3], [0, 4, 10])


@pytest.mark.parametrize(
    "xpoly, ypoly, split, nb, expected",
    [
        (*POLY, 0.0, None, (0, 0.0, 0.0, 11.0)),
        (*POLY, -1.0, None, (0, 0.0, 0.0, 11.0)),
        (*POLY, 2.5, None, (1, 1.5, 2.0, 11.0)),
        (*POLY, 5.0, None, (1, 3.0, 4.0, 11.0)),  # the interior vertex itself
        (*POLY, 8.0, None, (2, 3.0, 7.0, 11.0)),
        (*POLY, 11.0, None, (2, 3.0, 10.0, 11.0)),
        (*POLY, 12.0, None, (3, 3.0, 10.0, 11.0)),
        (*POLY, math.nan, None, (3, 3.0, 10.0, 11.0)),  # never reached: beyond the end
        # A zero-length segment is never chosen: the first of the two equal vertices.
        ([0, 3, 3], [0, 4, 4], 5.0, None, (1, 3.0, 4.0, 5.0)),
        ([2], [7], 3.0, None, (1, 2.0, 7.0, 0.0)),
        ([2, 5], [7], 3.0, 1, (1, 2.0, 7.0, 0.0)),
        ([2], [7], 0.0, 1, (0, 2.0, 7.0, 0.0)),
        ([2], [7], 3.0, 0, (0, 2.0, 7.0, 0.0)),  # nb = 0 reads vertex 1 only
        ([2, 5], [7, 9, 9], 3.0, -4, (-4, 2.0, 7.0, 0.0)),
    ],
)
def test_split_poly_at(xpoly, ypoly, split, nb, expected):
    kw = {} if nb is None else {"nb": nb}
    got = utl.split_poly_at(xpoly, ypoly, split, **kw)
    assert got == expected
    assert [type(v) for v in got] == [int, float, float, float]


# ---- pipe wall shear stress ----------------------------------------------------------------------

ABOVE_50 = float(np.nextafter(np.float32(50), np.float32(100)))


# Documented 4-byte results, compared at their last written digit; raw values given only where
# they differ, "same" where the two routines give the same bits. The laminar values 0.00088 and
# 0.088 are exact in real arithmetic.
@pytest.mark.parametrize(
    "inputs, s, ds, s_raw, ds_raw",
    [
        ((100, 120, 1), "3.46283", "6.41316", "same", "same"),
        ((100, 0.1, 1), "2.797670", "5.595340", "2.797670", "5.595339"),
        ((100, 0.1, -1), "2.797670", "5.595340", "2.797670", "5.595339"),
        ((100, 0.1, 0.01), "0.000880000", "0.0880000", None, None),
        ((100, 0.1, 0.022), "0.0028365", "0.257863", None, None),
        ((100, 50, 1), "41.3745", None, None, None),
        ((100, ABOVE_50, 1), "17.5219", None, None, None),
        ((100, 0, 0.01), "0.000880000", "0.0880000", None, None),  # smooth pipe, laminar
    ],
)
def test_shear_documented_values(inputs, s, ds, s_raw, ds_raw):
    a = utl.shearstress(*inputs)
    b = utl.shearstress_raw(*inputs)
    assert all(f32(v) == v for v in a + b)  # 4-byte results
    if s_raw == "same":
        assert a == b
        s_raw, ds_raw = s, ds
    assert matches_decimal(a[0], s) and matches_decimal(b[0], s_raw or s)
    if ds is not None:
        assert matches_decimal(a[1], ds) and matches_decimal(b[1], ds_raw or ds)
    # The two routines agree to the last unit or two.
    assert ulps(a[0], b[0]) <= 2 and ulps(a[1], b[1]) <= 2


@pytest.mark.parametrize("routine", ["shearstress", "shearstress_raw"])
def test_shear_branches(routine):
    fn = getattr(utl, routine)
    # Hazen-Williams: ds = 1.852 s / V.
    s, ds = fn(100, ABOVE_50, 2)
    assert ds == pytest.approx(1.852 * s / 2, rel=1e-6)
    # crug = 50 is a roughness (Darcy-Weisbach): turbulent ds = 2 s / V, exactly at V = 1.
    s50, ds50 = fn(100, 50, 1)
    assert ds50 == 2 * s50 and s50 > 2 * fn(100, ABOVE_50, 1)[0]
    # Laminar law: ds = 125 f V = s / V; the Colebrook floor at Re = 2500: ds = 250 f V = 2 s / V.
    s, ds = fn(100, 0.1, 0.01)
    assert ds == pytest.approx(s / f32(0.01), rel=1e-6)
    s, ds = fn(100, 0.1, 0.022)
    assert ds == pytest.approx(2 * s / f32(0.022), rel=1e-6)
    # Only the magnitude of v counts.
    assert fn(100, 0.1, -1) == fn(100, 0.1, 1)
    assert fn(100, 0.1, -0.01) == fn(100, 0.1, 0.01)


@pytest.mark.parametrize("routine", ["shearstress", "shearstress_raw"])
@pytest.mark.parametrize(
    "diamm, crug", [(100, 0.1), (100, 120), (0, 0), (-5, -1), (-100, 0.1), (math.nan,) * 2]
)
@pytest.mark.parametrize("v", [0.0, -0.0, 1e-50])  # 1e-50 is 0 as a 4-byte real
def test_shear_zero_velocity(routine, diamm, crug, v):
    assert getattr(utl, routine)(diamm, crug, v) == (0.0, 0.0)


def test_shear_smooth_pipe_turbulent_raw():
    s, ds = utl.shearstress_raw(100, 0, 1)
    assert matches_decimal(s, "2.294101") and ds == 2 * s


def test_shear_inputs_rounded_to_4_bytes():
    assert utl.shearstress(100, 0.1, 1) == utl.shearstress(f32(100), f32(0.1), f32(1))
    # Beyond the 4-byte range a value becomes infinite: Hazen-Williams with V = inf.
    assert utl.shearstress(100, 120, 1e300)[0] == math.inf


# One case of each branch; each argument in turn is replaced by NaN (which may then decide the
# branch itself: a NaN crug is not above 50, a NaN Reynolds number is not below 2500).
SHEAR_BRANCHES = {
    "Hazen-Williams": (100, 120, 1),
    "laminar": (100, 0.1, 0.01),
    "Colebrook floor": (100, 0.1, 0.022),  # laminar range, friction factor at Re = 2500
    "turbulent": (100, 0.1, 1),
}


@pytest.mark.parametrize("routine", ["shearstress", "shearstress_raw"])
@pytest.mark.parametrize("branch", SHEAR_BRANCHES)
@pytest.mark.parametrize("position", range(3), ids=["diamm", "crug", "v"])
def test_shear_nan_argument_gives_nan(routine, branch, position):
    fn = getattr(utl, routine)
    args = list(SHEAR_BRANCHES[branch])
    assert all(math.isfinite(r) and r > 0 for r in fn(*args))
    args[position] = math.nan
    s, ds = fn(*args)
    assert math.isnan(s) and math.isnan(ds)


# Inputs on which the Colebrook-White iteration never meets its tolerance, a negative diameter, or
# arguments that are not a number: every call returns, and there is no result, so both values are
# NaN. They run in a child process so that a call that never returned would fail the test instead
# of hanging the run.
OUT_OF_DOMAIN = [
    ("shearstress", (100, 0, 1)),  # smooth pipe, turbulent: the start value is infinite
    ("shearstress", (0, 0.1, 1)),  # diamm = 0: Re = 0, laminar, a is infinite
    ("shearstress_raw", (0, 0.1, 1)),
    ("shearstress", (0, 0, 1)),
    ("shearstress_raw", (0, 0, 1)),
    ("shearstress", (0, 0.1, 0.01)),
    ("shearstress_raw", (0, 0.1, 0.01)),
    ("shearstress", (100, -0.1, 1)),  # negative roughness, turbulent
    ("shearstress_raw", (100, -0.1, 1)),
    # A roughness so negative that log10 of the start value's argument is NaN in the laminar
    # range: the larger of 64/Re and the failed Colebrook value must not be 64/Re.
    ("shearstress", (100, -50, 0.01)),
    ("shearstress_raw", (100, -50, 0.01)),
    ("shearstress", (100, -50, 0.022)),
    ("shearstress_raw", (100, -50, 0.022)),
    ("shearstress", (100, math.nan, 1)),
    ("shearstress_raw", (100, math.nan, 1)),
    ("shearstress", (100, 0.1, math.nan)),
    ("shearstress_raw", (100, 0.1, math.nan)),
    ("shearstress", (math.nan, 0.1, 1)),
    ("shearstress_raw", (math.nan, 0.1, 1)),
    # A negative diameter: Re comes out negative, below 2500 whatever the velocity, and the
    # Colebrook floor (positive, above a negative 64/Re) would give a plausible stress. The
    # velocities of each range of a 100 mm pipe, and Hazen-Williams. -0.0 is a zero diameter.
    *[
        (routine, args)
        for routine in ("shearstress", "shearstress_raw")
        for args in [
            (-100, 0.1, 1),  # turbulent velocity
            (-100, 0, 1),  # turbulent velocity, smooth pipe
            (-100, -0.1, 1),  # turbulent velocity, negative roughness
            (-100, 0.1, 0.01),  # laminar velocity
            (-100, 0.1, 0.022),  # velocity of the Colebrook floor
            (-100, 120, 1),  # Hazen-Williams
            (-math.inf, 0.1, 1),
            (-0.0, 0.1, 1),
            (-0.0, 120, 1),
        ]
    ],
]

CHILD = """
import json, sys
import pykel._pykelutl as utl
json.dump([getattr(utl, r)(*a) for r, a in json.loads(sys.argv[1])], sys.stdout)
"""


@pytest.fixture(scope="module")
def out_of_domain_results():
    done = subprocess.run(
        [sys.executable, "-c", CHILD, json.dumps(OUT_OF_DOMAIN)],
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


@pytest.mark.parametrize(
    "index", range(len(OUT_OF_DOMAIN)), ids=[f"{r}{a}" for r, a in OUT_OF_DOMAIN]
)
def test_shear_out_of_domain_gives_nan(out_of_domain_results, index):
    s, ds = out_of_domain_results[index]
    assert math.isnan(s) and math.isnan(ds)


# The convergence sweep needs the step count of each Newton iteration, which the module does not
# report: a small program linked with the shear stress source counts them, through the solver's
# header, over millions of valid inputs (random bit patterns over the whole float range, practical
# ranges, and a grid through the extremes and Re = 2500).
SWEEP_SOURCES = [
    os.path.join(ROOT, "utl", "check", "shear_convergence.cpp"),
    os.path.join(ROOT, "utl", "shear.cpp"),
]


@pytest.fixture(scope="module")
def convergence_sweep(tmp_path_factory):
    compiler = shutil.which("g++")
    if compiler is None or not all(os.path.exists(source) for source in SWEEP_SOURCES):
        pytest.skip("needs the utility module's sources and g++")
    exe = str(tmp_path_factory.mktemp("sweep") / "shear_convergence")
    subprocess.run(
        [compiler, "-std=c++17", "-O2", "-ffp-contract=off", *SWEEP_SOURCES, "-o", exe],
        check=True,
        capture_output=True,
        timeout=120,
    )
    done = subprocess.run([exe], capture_output=True, text=True, timeout=120, check=True)
    return json.loads(done.stdout)


def test_shear_valid_inputs_converge_far_below_the_step_limit(convergence_sweep):
    sweep = convergence_sweep
    assert sweep["calls"] > 4_000_000
    assert sweep["not_converged"] == 0, sweep["first_not_converged"]
    # A handful of steps, against a limit ten times as high: the limit never changes a result.
    assert 0 < sweep["max_steps"]["shearstress"] <= 10
    assert 0 < sweep["max_steps"]["shearstress_raw"] <= 10
    assert sweep["step_limit"] >= 100
    # The count does report an iteration that reaches the limit.
    assert sweep["limit_case_steps"] == -1
