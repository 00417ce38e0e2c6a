"""The wrapper conventions shared by every routine: argument binding, the int, logical, real,
string and array conversions with their messages and exception types, hidden outputs and
results. Each case asserts what reached the engine, or that nothing did."""

import copy
import math
import pickle

import numpy as np
import pytest

from helpers import error_class_of, message, negative_size


class StrRaises:
    def __init__(self, error):
        self.error = error

    def __str__(self):
        raise self.error


class OwnUnicodeError(UnicodeError):
    pass


class Boom:
    """Raises from every conversion protocol."""

    def __int__(self):
        raise KeyError("int")

    def __float__(self):
        raise KeyError("float")

    def __bool__(self):
        raise KeyError("bool")

    def __str__(self):
        raise KeyError("str")


def int_message(arg="typelt", place="1st argument"):
    return "_pykelqor.nbobjects() %s (%s) can't be converted to int" % (place, arg)


# ---- binding --------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "args, kwargs, text",
    [
        ((), {}, "nbobjects"),  # missing argument
        ((1, 2), {}, "nbobjects"),  # surplus argument
        ((), {"typ": 1}, "typ"),  # unknown keyword
        ((1,), {"typelt": 1}, "nbobjects"),  # given twice
    ],
)
def test_parser_errors_name_the_routine(m, eng, args, kwargs, text):
    with pytest.raises(TypeError, match=text):
        m.nbobjects(*args, **kwargs)
    assert eng.calls() == []


def test_every_argument_binds_by_keyword(m, eng):
    m.gencmd(mmodul=2, extmode=1, mprinc=1, scmd="S", word=3)
    assert eng.calls() == [("CmdGen", (1, 2, 3, b"S", 1, 1))]


# ---- integers -------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "value, sent",
    [
        (7.9, 7),
        (-7.9, -7),
        ("12", 12),
        (b"-3", -3),
        ([5, 6], 5),
        ((8,), 8),
        ([[9]], 9),
        (3 + 4j, 3),
        (True, 1),
        (np.int64(-5), -5),
        (np.array([11]), 11),
        (np.float32(2.5), 2),
        (2**31 - 1, 2147483647),
        (-(2**31), -2147483648),
    ],
)
def test_int_conversion(m, eng, value, sent):
    eng.script("GetNbObjects", ret=4)
    if isinstance(value, np.ndarray):
        # numpy deprecates taking a one-element array as a scalar; it still converts
        with pytest.warns(DeprecationWarning, match="ndim > 0"):
            assert m.nbobjects(value) == 4
    else:
        assert m.nbobjects(value) == 4
    assert eng.calls() == [("GetNbObjects", (sent,))]


@pytest.mark.parametrize(
    "value, error",
    [
        (None, TypeError),
        ("abc", ValueError),
        ([], IndexError),
        (float("nan"), ValueError),
        (float("inf"), OverflowError),
        (Boom(), KeyError),
        ([Boom()], KeyError),
        (object(), TypeError),
    ],
)
def test_int_conversion_failures_carry_the_routines_message(m, eng, value, error):
    with pytest.raises(error) as e:
        m.nbobjects(value)
    assert e.value.args[0] == int_message()
    assert eng.calls() == []


@pytest.mark.parametrize("value", [2**31, -(2**31) - 1, 2**40, [2**40]])
def test_int_out_of_range_keeps_pythons_overflow_text(m, eng, value):
    with pytest.raises(OverflowError, match="too large to convert to C int"):
        m.nbobjects(value)
    assert eng.calls() == []


def test_a_sequence_holding_itself_ends_with_an_error(m, eng):
    loop = []
    loop.append(loop)
    with pytest.raises(RecursionError) as e:
        m.nbobjects(loop)
    assert str(e.value) == int_message()
    assert eng.calls() == []


def test_the_module_error_stands_where_python_left_none(m, eng):
    class Empty:
        """A sequence whose first item is missing without an error."""

        def __len__(self):
            return 1

        def __getitem__(self, i):
            raise IndexError

    with pytest.raises(IndexError):
        m.nbobjects(Empty())
    assert eng.calls() == []


# ---- reals ----------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "value, sent",
    [
        (0.1, float(np.float32(0.1))),
        (1e300, math.inf),
        (-1e300, -math.inf),
        (3.4028235e38, 3.4028234663852886e38),  # rounds down to the largest single
        (3.4028235677973366e38, math.inf),  # halfway: to even, which is infinity
        (2, 2.0),
        ("1.5", 1.5),
        ([2.5, 9], 2.5),
        (1 + 2j, 1.0),
        (np.float64(0.25), 0.25),
    ],
)
def test_real4_conversion(m, eng, value, sent):
    m.defcalind(value, 0, 0)
    assert eng.calls() == [("cSetIndCal", (sent, 0.0, 0.0))]


def test_real8_keeps_full_precision_and_names_double(m, eng):
    m.distlink("P1", 0.1, 1e300)
    ((entry, args),) = eng.calls()
    assert entry == "GetDistLink" and args[1:3] == (0.1, 1e300)
    with pytest.raises(
        TypeError,
        match=r"^_pykelqor.distlink\(\) 3rd argument \(yp\) can't be converted to double$",
    ):
        m.distlink("P1", 0.1, None)
    with pytest.raises(ValueError, match=r"2nd argument \(seuiln\) can't be converted to float$"):
        m.defcalind(1, "x", 3)
    assert eng.calls() == []


# ---- logical --------------------------------------------------------------------------------


def test_logical_failure_keeps_the_truth_tests_own_error(m, eng):
    with pytest.raises(KeyError, match="bool"):
        m.commit(Boom())
    with pytest.raises(ValueError, match="truth value of an array"):
        m.commit(np.array([1, 2]))
    assert eng.calls() == []


# ---- strings --------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "value, sent",
    [
        ("N1", b"N1"),
        (b"N\xff1", b"N\xff1"),
        (None, b""),
        (12, b"12"),
        (bytearray(b"ab"), b"bytearray(b'ab')"),  # str() of the object
        (np.frombuffer(b"XYZ", dtype="S1"), b"XYZ"),
        (np.frombuffer(b"ABCD", dtype=np.uint8), b"ABCD"),
        (b"a\0bc", b"a   "),
    ],
)
def test_free_width_string_conversion(m, eng, value, sent):
    m.nodeattr(value, "P")
    assert eng.calls() == [("NodeValbyID", (sent, b"P", len(sent), 1))]


@pytest.mark.parametrize(
    "value, error",
    [
        ("N\u00e91", UnicodeEncodeError),
        (np.zeros((3, 2), dtype="S1")[:, 0], ValueError),  # not contiguous
        (Boom(), KeyError),
        (StrRaises(UnicodeError("custom text")), UnicodeError),
        (StrRaises(UnicodeDecodeError("ascii", b"\xe9", 0, 1, "custom text")), UnicodeDecodeError),
        (StrRaises(OwnUnicodeError("custom text")), OwnUnicodeError),
    ],
)
def test_string_failures_carry_the_routines_message(m, eng, value, error):
    message = "string_from_pyobj failed in converting 2nd argument `sattr' of _pykelqor.nodeattr to C string"
    with pytest.raises(error) as e:
        m.nodeattr("N1", value)
    assert type(e.value) is error
    # The encoding errors, which cannot be made from a message alone, take it as their reason,
    # also in their arguments, so that a copy or a pickled error keeps it.
    for err in (e.value, copy.copy(e.value), pickle.loads(pickle.dumps(e.value))):
        assert err.args[-1] == message
        if isinstance(err, (UnicodeEncodeError, UnicodeDecodeError)):
            assert err.reason == message
        else:
            assert str(err) == message or error is KeyError
    assert eng.calls() == []


@pytest.mark.parametrize(
    "value, sent",
    [(b"AB", b"AB" + b" " * 16), ("C" * 20, b"C" * 18), (None, b" " * 18), ("", b" " * 18)],
)
def test_fixed_width_string_is_padded_or_cut(m, eng, value, sent):
    m.code_pressure(value)
    assert eng.calls() == [("Get_Code_CSMP_Status", (sent, 0, 18))]


# ---- hidden outputs and results --------------------------------------------------------------


@pytest.mark.parametrize(
    "written, returned", [(None, b" " * 48), (b"N12\0xyz", b"N12"), (b"Q" * 48, b"Q" * 48)]
)
def test_hidden_string_comes_back_up_to_its_first_nul(m, eng, written, returned):
    if written is None:
        eng.script("GetIdElem", ret=7)
    else:
        eng.script("GetIdElem", ret=7, a2=written)
    assert m.getid(0, 1) == (returned, 7)


def test_hidden_array_sizes(m, eng):
    with pytest.raises(ValueError) as e:
        m.getselect(-1)
    assert str(e.value) == (
        "failed to create intent(cache|hide)|optional array-- must have defined dimensions but got (-1,)"
    )
    assert eng.calls() == []
    sel = m.getselect(0)
    assert sel.shape == (0,) and sel.dtype == np.int32
    assert [c[0] for c in eng.calls()] == ["Selection"]


def test_results_none_bare_or_tuple(m, eng):
    assert m.addcmd("x") is None
    assert isinstance(m.nbobjects(0), int)
    assert isinstance(m.getid(0, 1), tuple)


# ---- input arrays ---------------------------------------------------------------------------


def test_input_array_in_place_or_copied(m, eng):
    m.pykelqor.vers_keldll = 20150527
    exact = np.array([1.0, 2.0], dtype=np.float32, order="F")
    readonly = exact.copy()
    readonly.setflags(write=False)
    for tval, in_place in [
        (exact, True),
        (readonly, False),  # the engine may not be handed a read-only buffer
        (np.array([1.0, 2.0]), False),  # float64: converted
        (np.array([1.0, 9.0, 2.0], dtype=np.float32)[::2], False),  # strided
        (np.array([1, 2], dtype=np.int32), False),  # another kind
    ]:
        m.setdensity(tval, [3.0, 4.0])
        ((entry, (count, t, d)),) = eng.calls()
        assert entry == "cSetDensity" and count == 2 and t.values == (1.0, 2.0)
        assert (t.addr == tval.ctypes.data) is in_place


def test_fixed_bound_mismatch_is_numpys_error(m, eng):
    with pytest.raises(ValueError, match="0-th dimension must be fixed to 2 but got 3"):
        m.addshlentry("S1", [1.0, 2.0, 3.0], "c")
    assert eng.calls() == []


def test_dependent_size_check(m, eng):
    with pytest.raises(Exception) as e:
        m.setdensity([1.0, 2.0, 3.0, 4.0], [1.0] * 5, nbval=5)
    assert error_class_of(e) == "_pykelqor.error"
    assert str(e.value) == "(len(tval)>=nbval) failed for 1st keyword nbval: setdensity:nbval=5"
    assert eng.calls() == []


def test_array_conversion_errors_pass_through(m, eng):
    with pytest.raises((ValueError, TypeError)):
        m.setdensity(["a", "b"], [1.0, 2.0])
    assert eng.calls() == []


# ---- every routine's failed conversions ------------------------------------------------------


def bad(routine, *args, **kwargs):
    """A call of `routine` with arguments one of which does not convert."""
    return routine, args, kwargs


# (the call, the exception, the routine's message; None where the text is Python's own)
FAILED_CONVERSIONS = [
    # elements
    (
        bad("nnodeattr", None, "P"),
        TypeError,
        "_pykelqor.nnodeattr() 1st argument (num) can't be converted to int",
    ),
    (
        bad("strattr", 0, "N1", "\u00e9"),
        UnicodeEncodeError,
        "string_from_pyobj failed in converting 3rd argument `sattr' of _pykelqor.strattr "
        "to C string",
    ),
    (
        bad("distlink", "P1", "x", 1.0),
        ValueError,
        "_pykelqor.distlink() 2nd argument (xp) can't be converted to double",
    ),
    (
        bad("distlink", "P1", 1.0, None),
        TypeError,
        "_pykelqor.distlink() 3rd argument (yp) can't be converted to double",
    ),
    (
        bad("shearstr", "P1", None),
        TypeError,
        "_pykelqor.shearstr() 2nd argument (v) can't be converted to float",
    ),
    # selections
    (bad("getselect", -1), ValueError, negative_size("-1,")),
    (bad("branchxyzv", "P1", "Q", -1), ValueError, negative_size("-1,")),
    (bad("branchxyzdv", "P1", "Q", -1), ValueError, negative_size("-1,")),
    # series
    (bad("ts", 0, "N1", "P", -1), ValueError, negative_size("-1,")),
    (bad("ms", 0, "N1", "P", -1, 0.25), ValueError, negative_size("-1,")),
    (bad("demand_ts", "DOM", -1), ValueError, negative_size("-1,")),
    (bad("demandcz_ts", "DOM", "Z1", -1), ValueError, negative_size("-1,")),
    (bad("device_ts", "PU1", -1), ValueError, negative_size("-1,")),
    (
        bad("device_ts", "PU1", 2, fixed_interval="x"),
        ValueError,
        "_pykelqor.device_ts() 1st keyword (fixed_interval) can't be converted to float",
    ),
    # statistics
    (bad("getall", 0, "P", -1), ValueError, negative_size("-1,")),
    (bad("getallminmax", 0, "P", -1), ValueError, negative_size("-1,")),
    # calibration
    (
        bad("defcalind", 1.0, 2.0, "high"),
        ValueError,
        "_pykelqor.defcalind() 3rd argument (seuilr) can't be converted to float",
    ),
    (
        bad("getcalind", 1, "P2", rank_bn="first"),
        ValueError,
        "_pykelqor.getcalind() 1st keyword (rank_bn) can't be converted to int",
    ),
    # demand
    (
        bad("getdemandnodebycode", "N\u00e9", "DOM"),
        UnicodeEncodeError,
        "string_from_pyobj failed in converting 1st argument `sid' of "
        "_pykelqor.getdemandnodebycode to C string",
    ),
    # edits
    (
        bad("addsingleshl", "N1", "S1", None),
        TypeError,
        "_pykelqor.addsingleshl() 3rd argument (shl) can't be converted to int",
    ),
    (
        bad("setbranchattrbyid", "P1", "Q", "fast"),
        ValueError,
        "_pykelqor.setbranchattrbyid() 3rd argument (val) can't be converted to float",
    ),
    (
        bad("setnodeattrbyid", "P1", "Q", "fast"),
        ValueError,
        "_pykelqor.setnodeattrbyid() 3rd argument (val) can't be converted to float",
    ),
    # tables
    (bad("nexttablevalentry", -1), ValueError, negative_size("-1,")),
    (
        bad("nexttablevalentry", "x"),
        ValueError,
        "_pykelqor.nexttablevalentry() 1st argument (len_values) can't be converted to int",
    ),
    (
        bad("tablecount", b"T", None),
        TypeError,
        "_pykelqor.tablecount() 2nd argument (ityp) can't be converted to int",
    ),
    (
        bad("tablecount", "\xe9", 1),
        UnicodeEncodeError,
        "string_from_pyobj failed in converting 1st argument `table' of _pykelqor.tablecount "
        "to C string",
    ),
    (bad("nexttableentry", 1), TypeError, None),
    (bad("unstablecount", nbelt=1), TypeError, None),
    # quality
    (bad("wqdata", -1), ValueError, negative_size("-1,")),
    (bad("linkattr_arr", -1), ValueError, negative_size("-1,")),
    (bad("tankattr_arr", -5), ValueError, negative_size("-5,")),
    (
        bad("wqdata", None),
        TypeError,
        "_pykelqor.wqdata() 1st argument (nvecx) can't be converted to int",
    ),
    (
        bad("linkattr_arr", "many"),
        ValueError,
        "_pykelqor.linkattr_arr() 1st argument (vec_size) can't be converted to int",
    ),
    (
        bad("tankattr_arr", []),
        IndexError,
        "_pykelqor.tankattr_arr() 1st argument (vec_size) can't be converted to int",
    ),
    (
        bad("wqdatainit", "N\xe9"),
        UnicodeEncodeError,
        "string_from_pyobj failed in converting 1st argument `snode' of _pykelqor.wqdatainit "
        "to C string",
    ),
    (
        bad("linkattr_arrcount", "\xe9", "XY"),
        UnicodeEncodeError,
        "string_from_pyobj failed in converting 1st argument `sid' of "
        "_pykelqor.linkattr_arrcount to C string",
    ),
    (
        bad("tankattr_arrcount", "T1", "\xe9"),
        UnicodeEncodeError,
        "string_from_pyobj failed in converting 2nd argument `sattr' of "
        "_pykelqor.tankattr_arrcount to C string",
    ),
    (bad("wqcompmaxcount", 1), TypeError, None),
    # controls
    (bad("control_data", -1), ValueError, negative_size("-1,")),
    (bad("control_entity_data", -1, 2, 3), ValueError, negative_size("-1,")),
    (bad("control_entity_data", 2, 2, -1), ValueError, negative_size("2,-1,")),
    (bad("control_entity_data", 2, -4, 3), ValueError, negative_size("-4,3,")),
    (bad("control_entity_data", -1, -1, -1), ValueError, negative_size("-1,")),
    (
        bad("control_idx", "x"),
        ValueError,
        "_pykelqor.control_idx() 1st argument (idx) can't be converted to int",
    ),
    (
        bad("control_entity_idx", None),
        TypeError,
        "_pykelqor.control_entity_idx() 1st argument (idx) can't be converted to int",
    ),
    (
        bad("control_data", None),
        TypeError,
        "_pykelqor.control_data() 1st argument (len_stat) can't be converted to int",
    ),
    (
        bad("control_entity_desc", []),
        IndexError,
        "_pykelqor.control_entity_desc() 1st argument (numcomb) can't be converted to int",
    ),
    (
        bad("control_entity_data", 1, "b", None),
        ValueError,
        "_pykelqor.control_entity_data() 2nd argument (len_combs) can't be converted to int",
    ),
    (
        bad("control_entity_data", 1, 1, None),
        TypeError,
        "_pykelqor.control_entity_data() 3rd argument (len_vals) can't be converted to int",
    ),
    (
        bad("control_init", "\xe9"),
        UnicodeEncodeError,
        "string_from_pyobj failed in converting 1st argument `categorie' of "
        "_pykelqor.control_init to C string",
    ),
    (bad("control_entity_init", 1), TypeError, None),
    # results
    (
        bad("hresults_block", "k", 0),
        ValueError,
        "_pykelqor.hresults_block() 1st argument (kbin) can't be converted to int",
    ),
    (bad("hresults_block", 2**31, 0), OverflowError, None),
    (
        bad("code_pressure", "\xe9"),
        UnicodeEncodeError,
        "string_from_pyobj failed in converting 1st argument `code' of _pykelqor.code_pressure "
        "to C string",
    ),
    (bad("hresults_block", 1), TypeError, None),
    (bad("demand_pressure", 1), TypeError, None),
]


def call_id(case):
    routine, args, kwargs = case[0]
    words = [repr(a) for a in args] + ["%s=%r" % kv for kv in kwargs.items()]
    return "%s(%s)" % (routine, ",".join(words))


@pytest.mark.parametrize("case", FAILED_CONVERSIONS, ids=[call_id(c) for c in FAILED_CONVERSIONS])
def test_failed_conversions_do_not_call_the_engine(opened, eng, case):
    # Every version gate is open: a call that got through would reach the engine.
    (routine, args, kwargs), error, text = case
    with pytest.raises(error) as e:
        getattr(opened, routine)(*args, **kwargs)
    if text is not None:
        assert message(e.value) == text
    assert eng.calls() == []
