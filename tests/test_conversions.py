"""The wrapper conventions shared by every routine: argument binding, the int, logical, real,
string and array conversions with their messages and exception types, hidden outputs and
results. Each case asserts what reached the engine, or that nothing did."""

import math

import numpy as np
import pytest
from helpers import error_class_of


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
    (entry, args), = eng.calls()
    assert entry == "GetDistLink" and args[1:3] == (0.1, 1e300)
    with pytest.raises(TypeError, match=r"^_pykelqor.distlink\(\) 3rd argument \(yp\) can't be converted to double$"):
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
    ],
)
def test_string_failures_carry_the_routines_message(m, eng, value, error):
    message = "string_from_pyobj failed in converting 2nd argument `sattr' of _pykelqor.nodeattr to C string"
    with pytest.raises(error) as e:
        m.nodeattr("N1", value)
    text = e.value.reason if isinstance(e.value, UnicodeError) else e.value.args[0]
    assert text == message
    assert eng.calls() == []


@pytest.mark.parametrize(
    "value, sent", [(b"AB", b"AB" + b" " * 16), ("C" * 20, b"C" * 18), (None, b" " * 18), ("", b" " * 18)]
)
def test_fixed_width_string_is_padded_or_cut(m, eng, value, sent):
    m.code_pressure(value)
    assert eng.calls() == [("Get_Code_CSMP_Status", (sent, 0, 18))]


# ---- hidden outputs and results --------------------------------------------------------------


@pytest.mark.parametrize("written, returned", [(None, b" " * 48), (b"N12\0xyz", b"N12"), (b"Q" * 48, b"Q" * 48)])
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
        (entry, (count, t, d)), = eng.calls()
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
