"""Every routine of every deliverable, called with arbitrary Python objects in every argument
position. Each call must return a result of the documented shape or raise one of the exceptions
a failed conversion may raise (or whatever a user object raised itself), and a call that fails
must not have reached the engine. A crash ends the whole run: PYKEL_FUZZ_TRACE=<file> appends
each call to that file before it is made, so the last line names the call that crashed.

The bounded run below is part of the test suite; PYKEL_FUZZ_EXAMPLES=<n> raises the number of
calls per deliverable for a long run."""

import decimal
import fractions
import itertools
import math
import os
import warnings
from collections import Counter

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from hypothesis.extra import numpy as hnp

from discovery import MODULES, is_module_error, load, routines, signature

# Building the odd objects warns (np.matrix, numpy's casts of masked values): that is numpy.
pytestmark = [
    pytest.mark.filterwarnings("ignore::PendingDeprecationWarning"),
    pytest.mark.filterwarnings("ignore::RuntimeWarning"),
]

EXAMPLES = int(os.environ.get("PYKEL_FUZZ_EXAMPLES", "0"))
TRACE = os.environ.get("PYKEL_FUZZ_TRACE")

INT_MIN, INT_MAX = -(2**31), 2**31 - 1
BIG_SIZE = 64  # the largest array size an int argument that sizes an output may give

FUZZ = settings(
    max_examples=EXAMPLES or 300,
    deadline=None,
    suppress_health_check=list(HealthCheck),
)

CALLS = Counter()  # (module, "ok" or "raised") -> calls made, reported with -s


class Raised(Exception):
    """What the hostile objects below raise from their conversion protocols."""


def _raise(exc):
    def method(*_args, **_kwargs):
        raise exc("hostile")

    return method


def _returns(value):
    return lambda *_args, **_kwargs: value


def _hostile(label, **methods):
    return type("Hostile_" + label, (), methods)


# Classes whose conversion protocols raise or answer nonsense, one behaviour each, so that each
# kind of conversion meets them.
HOSTILE_CLASSES = [
    _hostile(method.strip("_") + "_" + exc.__name__, **{method: _raise(exc)})
    for method in [
        "__int__",
        "__index__",
        "__float__",
        "__complex__",
        "__str__",
        "__repr__",
        "__bool__",
        "__len__",
        "__getitem__",
        "__iter__",
        "__array__",
    ]
    for exc in (Raised, KeyError)
] + [
    _hostile("int_str", __int__=_returns("7")),
    _hostile("int_huge", __int__=_returns(2**40)),
    _hostile("index_huge", __index__=_returns(2**100)),
    _hostile("float_str", __float__=_returns("1.5")),
    _hostile("float_nan", __float__=_returns(math.nan)),
    _hostile("len_negative", __len__=_returns(-1)),
    _hostile("len_huge", __len__=_returns(2**70), __getitem__=_raise(IndexError)),
    _hostile("bool_two", __bool__=_returns(2)),
    _hostile("str_int", __str__=_returns(5)),
    _hostile("str_non_ascii", __str__=_returns("d\u00e9bit")),
    _hostile("str_surrogate", __str__=_returns("\udc80")),
    _hostile("str_nul", __str__=_returns("a\0b")),
    _hostile("getitem_self", __getitem__=lambda self, i: self),
    _hostile(
        "array_raises_then_sequence",
        __array__=_raise(Raised),
        __getitem__=_returns(3),
        __len__=_returns(1),
    ),
    _hostile("array_not_array", __array__=_returns("text")),
    _hostile("array_interface_raises", __array_interface__=property(_raise(Raised))),
    _hostile("array_interface_junk", __array_interface__=property(_returns({"shape": "x"}))),
    _hostile("array_struct_junk", __array_struct__=property(_returns(5))),
    _hostile(
        "everything",
        __int__=_raise(Raised),
        __float__=_raise(Raised),
        __str__=_raise(Raised),
        __bool__=_raise(Raised),
        __len__=_raise(Raised),
        __index__=_raise(Raised),
        __getitem__=_raise(Raised),
    ),
]


class IntRaising(int):
    def __int__(self):
        raise Raised("hostile")

    __index__ = __float__ = __str__ = __int__


class FloatRaising(float):
    def __float__(self):
        raise Raised("hostile")

    __int__ = __str__ = __float__


class StrRaising(str):
    def __str__(self):
        raise Raised("hostile")

    __len__ = __str__


class BytesRaising(bytes):
    def __len__(self):
        raise Raised("hostile")

    __str__ = __len__


class ComplexRealRaising(complex):
    real = property(_raise(Raised))


class ComplexRealSelf(complex):
    @property
    def real(self):
        return self


class ArraySubclass(np.ndarray):
    pass


def _self_list():
    # One item, the list itself: an int conversion recurses into it without end. (A list
    # holding itself twice makes numpy's own conversion grow without bound.)
    a = []
    a.append(a)
    return a


def _self_dict():
    d = {}
    d[0] = d
    return d


def _deep_list():
    a = 1
    for _ in range(5000):
        a = [a]
    return a


def _unaligned():
    a = np.frombuffer(bytearray(4 * 8 + 1), dtype=np.float64, count=4, offset=1)
    return a


# Odd objects, built anew for each call so that no call sees another's leftovers.
CONSTANTS = [
    object,
    int,
    len,
    np,
    Ellipsis,
    NotImplemented,
    slice(1, 2),
    range(3),
    range(0),
    frozenset(),
    decimal.Decimal("1.5"),
    decimal.Decimal("NaN"),
    decimal.Decimal("sNaN"),
    decimal.Decimal("1e400"),
    fractions.Fraction(7, 3),
    1j,
    complex(math.nan, 1),
    complex(2**40, 0),
    "\ud800",
    "a\udfff",
    "x" * 5000,
    b"\0" * 300,
    b"\xff\xfe",
]
FACTORIES = HOSTILE_CLASSES + [
    set,
    dict,
    lambda: {1, 2},
    lambda: {"a": 1},
    lambda: memoryview(b"ab\0c"),
    lambda: memoryview(bytearray(b"xyz"))[::2],
    lambda: memoryview(np.arange(6, dtype=np.float32).reshape(2, 3)),
    lambda: IntRaising(3),
    lambda: FloatRaising(2.5),
    lambda: StrRaising("abc"),
    lambda: BytesRaising(b"ab"),
    lambda: ComplexRealRaising(1, 1),
    lambda: ComplexRealSelf(1, 1),
    _self_list,
    _self_dict,
    _deep_list,
    _unaligned,
    lambda: np.zeros(3, np.float32).view(ArraySubclass),
    lambda: np.ma.masked_array([1.0, 2.0], mask=[0, 1]),
    lambda: np.matrix([[1.0, 2.0]]),
    lambda: np.matrix([[1], [2]], dtype=np.int32),
    lambda: np.broadcast_to(np.float32(1), (4,)),
    lambda: np.lib.stride_tricks.as_strided(np.zeros(1, np.float32), (4,), (0,)),
    lambda: np.arange(12, dtype=np.int32).reshape(3, 4)[:, ::2],
    lambda: np.zeros((0, 3), np.float64),
    lambda: np.zeros((2, 0), np.float32),
    lambda: np.array(["N1", "P1"]),
    lambda: np.array([b"N1\0", b"\0"]),
    lambda: np.array([1, "a", None, 2.5], dtype=object),
    lambda: np.array([[1.0, 2.0], [3.0, 4.0]], dtype=">f4"),
    lambda: np.array(3.0, dtype=">f8"),
    lambda: np.datetime64("2020-01-01"),
    lambda: np.array(["2020-01-01", "NaT"], dtype="datetime64[D]"),
    lambda: np.timedelta64(5, "s"),
    lambda: np.float16("inf"),
    lambda: np.longdouble("1e4000"),
    lambda: np.uint64(2**64 - 1),
    lambda: np.int64(-(2**63)),
    lambda: np.bool_(True),
    lambda: np.void(b"abcd"),
    lambda: np.str_("N1"),
    lambda: np.bytes_(b"N\0"),
]
odd_objects = st.one_of(
    st.sampled_from(CONSTANTS), st.sampled_from(FACTORIES).map(lambda make: make())
)

INT_EDGES = [
    0,
    1,
    -1,
    INT_MAX,
    INT_MAX + 1,
    INT_MIN,
    INT_MIN - 1,
    2**32,
    2**32 + 1,
    -(2**32),
    2**63 - 1,
    2**63,
    -(2**63),
    -(2**63) - 1,
    2**64,
    10**40,
    -(10**40),
]
FLOAT_EDGES = [
    math.nan,
    -math.nan,
    math.inf,
    -math.inf,
    -0.0,
    0.0,
    5e-324,
    1e-45,
    1e300,
    -1e300,
    3.4028234663852886e38,
    3.4028235677973366e38,
    3.5e38,
    2147483647.0,
    2147483647.5,
    2147483648.0,
    -2147483648.0,
    -2147483649.0,
    9.3e18,
    1e19,
    -1e19,
    0.5,
    7.9,
]

any_int = st.one_of(st.integers(-3, BIG_SIZE), st.sampled_from(INT_EDGES), st.integers())
any_float = st.one_of(st.floats(), st.sampled_from(FLOAT_EDGES))
any_text = st.one_of(
    st.text(max_size=24),
    st.text(st.characters(codec="ascii"), max_size=60),
    st.sampled_from(["", "N1", "P1", "T1", "Q", "P", "HH", "  N1  ", "N1\0junk", "\0", "12"]),
)
any_bytes = st.binary(max_size=60)

ARRAY_DTYPES = st.one_of(
    hnp.boolean_dtypes(),
    hnp.integer_dtypes(endianness="?"),
    hnp.unsigned_integer_dtypes(endianness="?"),
    hnp.floating_dtypes(endianness="?", sizes=(16, 32, 64, 128)),
    hnp.complex_number_dtypes(endianness="?"),
    hnp.datetime64_dtypes(endianness="?"),
    hnp.timedelta64_dtypes(endianness="?"),
    hnp.byte_string_dtypes(endianness="?", max_len=6),
    hnp.unicode_string_dtypes(endianness="?", max_len=6),
    hnp.array_dtypes(max_size=2),
)
SHAPES = hnp.array_shapes(min_dims=0, max_dims=3, min_side=0, max_side=5)


def _layout(a, how):
    """The same values in another memory layout: column-major, strided, reversed, transposed,
    read-only, broadcast, unaligned or as a subclass."""
    if how == "F":
        return np.asfortranarray(a)
    if a.ndim == 0:
        return a
    if how == "strided":
        return np.stack([a, a], axis=-1)[..., 0]
    if how == "reversed":
        return a[::-1]
    if how == "transposed":
        return a.T
    if how == "readonly":
        a = a.copy()
        a.setflags(write=False)
        return a
    if how == "broadcast":
        return np.broadcast_to(a, (2,) + a.shape)
    if how == "unaligned" and a.dtype != object and a.dtype.itemsize > 1:
        raw = np.frombuffer(bytearray(a.nbytes + 1), dtype=np.uint8, count=a.nbytes, offset=1)
        b = raw.view(a.dtype).reshape(a.shape)
        b[...] = a
        return b
    if how == "masked":
        return np.ma.masked_array(a)
    return a


numpy_arrays = st.builds(
    _layout,
    st.one_of(
        hnp.arrays(ARRAY_DTYPES, SHAPES),
        hnp.arrays(
            np.dtype(object),
            SHAPES,
            elements=st.one_of(st.none(), any_int, any_float, any_text, odd_objects),
        ),
    ),
    st.sampled_from(
        [
            "C",
            "F",
            "strided",
            "reversed",
            "transposed",
            "readonly",
            "broadcast",
            "unaligned",
            "masked",
        ]
    ),
)
numpy_scalars = hnp.arrays(ARRAY_DTYPES, ()).map(lambda a: a[()])


def anything(ints=any_int):
    """Arbitrary Python objects: scalars of every kind, text and bytes, numpy scalars and
    arrays, hostile objects, and (nested, possibly empty) lists and tuples of them."""
    leaves = st.one_of(
        st.none(),
        st.booleans(),
        ints,
        any_float,
        st.complex_numbers(),
        any_text,
        any_bytes,
        any_bytes.map(bytearray),
        numpy_scalars,
        numpy_arrays,
        odd_objects,
    )
    return st.recursive(
        leaves,
        lambda inner: st.lists(inner, max_size=4) | st.lists(inner, max_size=3).map(tuple),
        max_leaves=6,
    )


def _size_of(obj, depth=0):
    """The int an output-sizing argument would become, as far as plain Python tells (None when
    it would not convert); used only to keep the fuzz away from huge allocations."""
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            return int(obj)
    except Exception:
        pass
    if depth > 30:
        return None
    try:
        if isinstance(obj, complex):
            return _size_of(obj.real, depth + 1)
        if isinstance(obj, (str, bytes, dict)):
            return None
        return _size_of(obj[0], depth + 1)
    except Exception:
        return None


def _small_or_invalid(obj):
    n = _size_of(obj)
    return n is None or n <= BIG_SIZE or not INT_MIN <= n <= INT_MAX


# An argument that sizes a hidden output array: in-range values stay small so that no call
# allocates and fills gigabytes; values beyond the 32-bit range still come (OverflowError).
size_ints = st.one_of(
    st.integers(-3, BIG_SIZE), st.sampled_from([INT_MIN, INT_MIN - 1, INT_MAX + 1, 2**63, 10**40])
)
ARBITRARY = anything()
ARBITRARY_SIZE = anything(size_ints).filter(_small_or_invalid)


def plausible(arg, sig, length):
    """Values of the documented kind, so that many calls also take the successful path."""
    if arg.kind == "int":
        if arg.name in sig.sizes:
            return st.one_of(st.just(length), st.integers(-1, 16))
        return st.one_of(st.integers(-2, 6), st.just(length))
    if arg.kind == "float":
        return st.one_of(st.floats(-1e4, 1e4), st.sampled_from([0.0, 1.0, 0.5, 3600.0]))
    if arg.kind == "str":
        width = arg.width if arg.width > 0 else 20
        return st.one_of(
            st.sampled_from(
                [
                    "N1",
                    "N2",
                    "P1",
                    "P3",
                    "T1",
                    "PU1",
                    "Q",
                    "P",
                    "HH",
                    "STAT",
                    "DOM",
                    "LINKS",
                    "NODES",
                    "Z1",
                    ">",
                    "",
                ]
            ),
            st.text(st.characters(codec="ascii"), max_size=width + 2),
        )
    values = st.lists(
        st.floats(-1e3, 1e3) if arg.dtype != "i" else st.integers(-5, 50),
        min_size=length,
        max_size=length,
    )
    return st.one_of(values, values.map(lambda v: np.array(v, dtype=DTYPES[arg.dtype])))


DTYPES = {"f": np.float32, "d": np.float64, "i": np.int32}


def edges(arg, sig):
    """The values of the documented kind where arithmetic and bounds break most often."""
    if arg.kind == "int":
        return st.sampled_from(
            INT_EDGES
            if arg.name not in sig.sizes
            else [v for v in INT_EDGES if v <= BIG_SIZE or v > INT_MAX]
        )
    if arg.kind == "float":
        return st.sampled_from(FLOAT_EDGES)
    if arg.kind == "str":
        width = arg.width if arg.width > 0 else 300
        return st.sampled_from(
            ["", " " * width, "x" * (width + 1), "\0", "N1\0" + "x" * width, "\u00e9", "\x7f" * 3]
        )
    values = st.sampled_from(
        [math.nan, math.inf, -math.inf, -0.0, 1e300, 3.5e38, 2.0**31, -(2.0**31) - 1]
    )
    arrays = st.lists(values, max_size=8).map(lambda v: np.array(v, dtype=np.float64))
    return st.one_of(
        arrays, arrays.map(lambda a: a.astype(DTYPES[arg.dtype]) if arg.dtype != "i" else a)
    )


@st.composite
def call_arguments(draw, sig):
    """Positional and keyword arguments for one call: each argument plausible or arbitrary,
    optional ones omitted, positional or by keyword, and now and then a wrong arity."""
    length = draw(st.integers(0, 6))

    def value(arg):
        anything_here = ARBITRARY_SIZE if arg.name in sig.sizes else ARBITRARY
        return draw(st.one_of(plausible(arg, sig, length), edges(arg, sig), anything_here))

    args = [value(a) for a in sig.required]
    kwargs = {}
    positional = draw(st.integers(0, len(sig.optional)))
    for i, a in enumerate(sig.optional):
        if i < positional:
            args.append(value(a))
        elif draw(st.booleans()):
            kwargs[a.name] = value(a)
    arity = draw(st.sampled_from(["as documented"] * 12 + ["one less", "one more", "stray"]))
    if arity == "one less" and args:
        args.pop()
    elif arity == "one more":
        args.append(value(sig.required[0]) if sig.required else 0)
    elif arity == "stray":
        kwargs["stray"] = 1
    return args, kwargs


VERSIONS = st.one_of(st.just(0), st.integers(20160000, 20260000), st.integers(INT_MIN, INT_MAX))

# What a call with bad arguments may raise: the conversions' own errors, the module's error
# class (checked apart), what a hostile object raised itself, and what Python's own protocols
# raise for odd built-in objects (the first item of a multi-dimensional memoryview:
# NotImplementedError). Not MemoryError: the sizes drawn within range stay at BIG_SIZE or
# below, so a call that runs out of memory (under the test run's address-space bound) was
# given a size that a conversion let through wrong.
ALLOWED = (
    TypeError,
    ValueError,
    OverflowError,
    IndexError,
    RecursionError,
    NotImplementedError,
    KeyError,
    Raised,
)


def _describe(obj):
    try:
        text = repr(obj)
    except Exception:
        text = "<%s with a hostile repr>" % type(obj).__name__
    return text if len(text) < 200 else text[:200] + "..."


def trace(line):
    if TRACE:
        with open(TRACE, "a") as f:
            f.write(line + "\n")


def check_result(sig, result):
    """A successful call returns its documented results: None, one bare value, or a tuple."""
    res = sig.results
    if not res:
        assert result is None
        return
    if len(res) == 1:
        values = (result,)
    else:
        assert type(result) is tuple and len(result) == len(res)
        values = result
    for r, v in zip(res, values, strict=True):
        if r.kind == "int":
            assert type(v) is int and INT_MIN <= v <= INT_MAX, (r, v)
        elif r.kind == "float":
            assert type(v) is float, (r, v)
        elif r.kind == "str":
            assert type(v) is bytes and len(v) <= r.width, (r, v)
        else:
            assert type(v) is np.ndarray, (r, v)
            assert v.dtype.char == r.dtype and v.ndim == r.rank, (r, v.dtype, v.shape)
            assert v.flags.f_contiguous and v.flags.owndata and v.flags.writeable, (r, v.flags)


def fuzz_call(mod, eng, name, routine, sig, args, kwargs, version):
    """Makes one call and checks its outcome."""
    if eng is not None:
        mod.pykelqor.vers_keldll = version
        eng.reset()
    trace(
        "%s.%s(%s, **%s) vers_keldll=%d"
        % (mod.__name__, name, ", ".join(_describe(a) for a in args), _describe(kwargs), version)
    )
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            result = routine(*args, **kwargs)
    except Exception as exc:  # noqa: BLE001 - the outcome is what the test examines
        CALLS[mod.__name__, "raised"] += 1
        assert isinstance(exc, ALLOWED) or is_module_error(exc, mod), "%s raised %s: %s" % (
            name,
            type(exc).__qualname__,
            exc,
        )
        if eng is not None:
            assert eng.calls() == [], "%s reached the engine although it raised %r" % (name, exc)
    else:
        CALLS[mod.__name__, "ok"] += 1
        check_result(sig, result)


@pytest.fixture(scope="module", autouse=True)
def report_calls():
    yield
    for name, _ in MODULES:
        made = CALLS["pykel." + name, "ok"] + CALLS["pykel." + name, "raised"]
        if made:
            print(
                "\n%-16s %6d calls (%d returned, %d raised)"
                % (name, made, CALLS["pykel." + name, "ok"], CALLS["pykel." + name, "raised"]),
                end="",
            )


@pytest.mark.parametrize("modname, lib", MODULES, ids=[n for n, _ in MODULES])
def test_every_routine_survives_arbitrary_arguments(loaded):
    mod, eng = loaded
    found = [(name, obj, signature(obj)) for name, obj in routines(mod).items()]
    # Discovery finds every routine the module documents.
    documented = [
        line for line in mod.__doc__.split("\n") if line.startswith("  ") and " --- " not in line
    ]
    assert len(found) == len(documented) and found

    @FUZZ
    @given(data=st.data())
    def run(data):
        name, routine, sig = data.draw(st.sampled_from(found), label="routine")
        args, kwargs = data.draw(call_arguments(sig), label="arguments")
        version = data.draw(VERSIONS, label="vers_keldll") if eng is not None else 0
        fuzz_call(mod, eng, name, routine, sig, args, kwargs, version)

    run()


# Every edge value of an argument's kind, in every position, with the other arguments valid:
# the random calls above meet a particular edge in a particular routine only now and then.
EDGE_VALUES = {
    "int": INT_EDGES + [None, True, 7.9, math.nan, math.inf, "12", "x", [5, 6], [], 1j],
    "float": FLOAT_EDGES + [None, 2**1024, "1e400", "x", [], 1j],
    "str": [
        "",
        " " * 300,
        "x" * 70000,
        "\0",
        "N1\0junk",
        "\u00e9",
        "\udc80",
        b"\xff",
        12,
        np.zeros(3, np.float32)[::2],
        np.array([b"N1"]),
    ],
    "array": [
        [],
        [math.nan],
        [math.inf] * 3,
        [-0.0] * 3,
        [1e300] * 3,
        [2.0**31] * 3,
        np.zeros(0),
        np.zeros((3, 1)),
        np.zeros((1, 3), order="F"),
        np.zeros(7)[::2],
        np.zeros(3, ">f8"),
        "xyz",
        None,
    ],
}
VERSIONS_SWEPT = [0, INT_MAX]  # no engine opened; every version gate open

# Valid values that the demonstration network answers in full, so that an edge value meets the
# engine's deepest path: a link, a node and a device world. Other strings are a node identifier.
WORLDS = [
    {
        "typelt": 1,
        "typres": 1,
        "sid": "P1",
        "attr": "Q",
        "sattr": "Q",
        "sel": "LINKS",
        "scode": "DOM",
        "szone": "Z1",
        "sop": ">",
        "num": 1,
    },
    {
        "typelt": 0,
        "typres": 0,
        "sid": "N1",
        "attr": "P",
        "sattr": "P",
        "sel": "NODES",
        "scode": "IND",
        "szone": "Z1",
        "sop": "<=",
        "num": 2,
    },
    {
        "typelt": 2,
        "typres": 2,
        "sid": "PU1",
        "attr": "HH",
        "sattr": "STAT",
        "sel": "TANKS",
        "num": 1,
    },
]


def valid_values(sig, world):
    """One valid value per argument: arrays of the length their bound asks for (element
    numbers for an int array)."""
    bounds = {b for a in sig.required + sig.optional for b in a.bounds} | sig.sizes

    def value(a):
        if a.name in world and a.kind in ("int", "str"):
            return world[a.name]
        if a.kind == "int":
            return 3 if a.name in bounds else 1
        if a.kind == "float":
            return 1.0
        if a.kind == "str":
            return "N1"
        n = int(a.bounds[0]) if a.bounds[0].isdigit() else 3
        return np.arange(1, max(n, 1) + 1, dtype=DTYPES[a.dtype])

    return {a.name: value(a) for a in sig.required + sig.optional}


@pytest.mark.parametrize("modname, lib", MODULES, ids=[n for n, _ in MODULES])
def test_every_routine_survives_edge_values_in_every_position(loaded):
    mod, eng = loaded
    for (name, routine), world in itertools.product(routines(mod).items(), WORLDS):
        sig = signature(routine)
        good = valid_values(sig, world)
        for arg in sig.required + sig.optional:
            edge_values = EDGE_VALUES[arg.kind]
            if arg.name in sig.sizes:
                edge_values = [v for v in edge_values if _small_or_invalid(v)]
            for edge in edge_values:
                values = dict(good, **{arg.name: edge})
                args = [values[a.name] for a in sig.required]
                kwargs = {a.name: values[a.name] for a in sig.optional}
                for version in VERSIONS_SWEPT if eng is not None else [0]:
                    fuzz_call(mod, eng, name, routine, sig, args, kwargs, version)


@pytest.mark.parametrize("modname", ["_pykelqor", "_pykelqor2016"])
@settings(FUZZ, max_examples=EXAMPLES or 150)
@given(which=st.sampled_from(["vers_keldll", "sz_sid", "sz_lid"]), value=ARBITRARY)
def test_module_variables_survive_arbitrary_values(modname, which, value):
    mod = load(modname)
    variables = mod.pykelqor
    trace("%s.pykelqor.%s = %s" % (modname, which, _describe(value)))
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            setattr(variables, which, value)
    except Exception as exc:  # noqa: BLE001
        assert isinstance(exc, ALLOWED + (AttributeError,)), "%s: %r" % (which, exc)
    finally:
        version = int(variables.vers_keldll)
        variables.vers_keldll = 0
    assert INT_MIN <= version <= INT_MAX
    assert (int(variables.sz_sid), int(variables.sz_lid)) == (18, 48)
