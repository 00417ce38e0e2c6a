"""Element counts, identifiers, attributes and element queries: what reaches the engine
(values, exact bytes and lengths, literal widths, order) and what comes back to Python."""

import math

import pytest

from helpers import f32, script

BLANK48 = b" " * 48
BLANK18 = b" " * 18


@pytest.mark.parametrize("level, result", [("2016", "val"), ("2016b", "val"), ("2017", "rval")])
def test_nnodeattr_names_its_result_by_level(build, level, result):
    mod, _ = build(level)
    assert mod.nnodeattr.__doc__.endswith("Returns\n-------\n%s : float\n" % result)


# ---- counts and numbers ---------------------------------------------------------------------


@pytest.mark.parametrize(
    "level, entry", [("2016b", "cGetNbObjects"), ("2017", "GetNbObjects"), ("2025", "GetNbObjects")]
)
def test_nbobjects_returns_the_engines_count(build, level, entry):
    mod, eng = build(level)
    eng.script(entry, ret=-7)
    assert mod.nbobjects(3) == -7
    assert eng.calls() == [(entry, (3,))]


@pytest.mark.parametrize("level", ["2016", "2025"])
@pytest.mark.parametrize("written, num", [(7, 7), (-1, -1), (None, 0)])
def test_geteltindex_returns_the_number_the_engine_writes(build, level, written, num):
    mod, eng = build(level)
    script(eng, "GetElementIndex", ret=5, a2=written)
    assert mod.geteltindex(1, "P12") == num  # the entry point's result is not used
    assert eng.calls() == [("GetElementIndex", (1, b"P12", 0, 3))]


# ---- attribute values by identifier ---------------------------------------------------------

BY_ID = [
    ("nodeattr", "cNodeValbyID", "NodeValbyID"),
    ("branchattr", "cBranchValbyID", "LinkValbyID"),
    ("nodemeanattr", "cMeanValbyID", "MeanValbyID"),
    ("rsvattr", "cRsvValbyID", "TankValbyID"),
]


@pytest.mark.parametrize("routine, older, current", BY_ID)
@pytest.mark.parametrize("level", ["2016", "2016b", "2017", "2025"])
def test_value_by_identifier(build, routine, older, current, level):
    mod, eng = build(level)
    entry = older if level.startswith("2016") else current
    eng.script(entry, ret=("f", 0.1))
    assert getattr(mod, routine)("N1 ", b"PRES") == f32(0.1)  # a 4-byte real
    assert eng.calls() == [(entry, (b"N1 ", b"PRES", 3, 4))]


def test_value_by_identifier_none_sends_an_empty_identifier(m, eng):
    assert m.nodeattr(None, "P") == 0.0  # the demonstration network has no such node
    assert eng.calls() == [("NodeValbyID", (b"", b"P", 0, 1))]


# ---- attribute values by number ------------------------------------------------------------

BY_NUMBER = [
    ("nnodeattr", "GetNodeAttr"),
    ("nlinkattr", "GetLinkAttr"),
    ("ntankattr", "GetTankAttr"),
]


@pytest.mark.parametrize("routine, second", BY_NUMBER)
@pytest.mark.parametrize(
    "index, sent",
    [
        (3, 3),
        (0x7FFF, 0x7FFF),
        (0x10003, 3),  # only the low 16 bits count
        (0, None),
        (-2, None),
        (0xFFFF, None),  # -1 as a 16-bit value
        (0x8000, None),  # top bit set: negative
    ],
)
def test_value_by_number_goes_through_the_16_bit_attribute_index(
    m, eng, routine, second, index, sent
):
    eng.script("GetIndexAttr", ret=index)
    eng.script(second, ret=("f", 9.5) if second == "GetTankAttr" else 77, a2=("f", 2.5))
    value = getattr(m, routine)(4, "HH")
    calls = [("GetIndexAttr", (b"HH", 2))]
    if sent is None:
        assert value == 0.0
    else:
        # the value the engine writes, never its result (GetTankAttr's 9.5 is discarded)
        assert value == 2.5
        calls.append((second, (4, sent, 0.0)))
    assert eng.calls() == calls


@pytest.mark.parametrize("routine, second", BY_NUMBER)
@pytest.mark.parametrize(
    "level, index_entry",
    [("2016", "cGetIndexAttr"), ("2016b", "cGetIndexAttr"), ("2017", "GetIndexAttr")],
)
def test_value_by_number_by_level(build, routine, second, level, index_entry):
    mod, eng = build(level)
    eng.script(index_entry, ret=5)
    eng.script(second, a2=("f", -1.25))
    assert getattr(mod, routine)(2, "Z") == -1.25
    assert eng.calls() == [(index_entry, (b"Z", 1)), (second, (2, 5, 0.0))]


# ---- node position -----------------------------------------------------------------------------


@pytest.mark.parametrize("level, entry", [("2016b", "cNodePosbyID"), ("2017", "NodePosbyID")])
def test_nodexyz_keeps_x_and_y_at_8_bytes_and_z_dz_at_4(build, level, entry):
    mod, eng = build(level)
    eng.script(entry, a1=("d", 0.1), a2=("d", 123456789.123456789), a3=("f", 0.1), a4=("f", -0.3))
    x, y, z, dz = mod.nodexyz("N1")
    assert (x, y) == (0.1, 123456789.123456789)
    assert (z, dz) == (f32(0.1), f32(-0.3))
    assert z != 0.1
    assert eng.calls() == [(entry, (b"N1", 0.0, 0.0, 0.0, 0.0, 2))]


def test_nodexyz_unwritten_outputs_stay_zero(m, eng):
    eng.script("NodePosbyID", ret=1)
    assert m.nodexyz("NX") == (0.0, 0.0, 0.0, 0.0)


# ---- identifiers and text attributes ---------------------------------------------------------


@pytest.mark.parametrize(
    "ret, written, result",
    [
        (2, b"N7", (b"N7" + b" " * 46, 2)),
        (0, b"JUNK", (BLANK48, 0)),  # no such element: whatever the engine wrote is reset
        (0, None, (BLANK48, 0)),
        (-3, b"ERR", (b"ERR" + b" " * 45, -3)),  # only 0 resets
        (3, b"ABC\0DEF", (b"ABC", 3)),  # a NUL the engine writes ends the text
        (48, b"X" * 48, (b"X" * 48, 48)),
    ],
)
@pytest.mark.parametrize("level, entry", [("2016b", "cGetIdElem"), ("2017", "GetIdElem")])
def test_getid(build, level, entry, ret, written, result):
    mod, eng = build(level)
    script(eng, entry, ret=ret, a2=written)
    assert mod.getid(1, 9) == result
    assert eng.calls() == [(entry, (1, 9, BLANK48, 48))]


@pytest.mark.parametrize("level, entry", [("2016b", "cStrAttrbyID"), ("2017", "StrAttrbyID")])
def test_strattr_returns_all_48_characters_whatever_the_length(build, level, entry):
    mod, eng = build(level)
    eng.script(entry, ret=2, a3=b"PIPE")
    assert mod.strattr(1, "P1", "TYPE") == (b"PIPE" + b" " * 44, 2)
    assert eng.calls() == [(entry, (1, b"P1", b"TYPE", BLANK48, 2, 4, 48))]


@pytest.mark.parametrize("level", ["2016", "2025"])
def test_nstrattr(build, level):
    mod, eng = build(level)
    eng.script("StrAttrbyNum", ret=-1, a3=b"JUNCTION")
    assert mod.nstrattr(0, 3, "TYPE ") == (b"JUNCTION" + b" " * 40, -1)
    assert eng.calls() == [("StrAttrbyNum", (0, 3, b"TYPE ", BLANK48, 5, 48))]


# ---- element queries ---------------------------------------------------------------------------


@pytest.mark.parametrize(
    "written, result",
    [
        (b"N4", (b"N4" + b" " * 16, 2)),
        (None, (BLANK18, 0)),
        (b"A" * 18, (b"A" * 18, 18)),
        (b" X", (b" X" + b" " * 16, 2)),  # leading blanks count
        (b"AB\0", (b"AB", 3)),  # only blanks are trailing, not NUL
    ],
)
@pytest.mark.parametrize("level", ["2016a", "2025"])
def test_symmetric_node_counts_the_significant_length(build, level, written, result):
    mod, eng = build(level)
    script(eng, "GetSymmetricNodeID", a1=written)
    assert mod.symmetric_node("N1") == result
    assert eng.calls() == [("GetSymmetricNodeID", (b"N1", BLANK18, 2, 18))]


@pytest.mark.parametrize(
    "flag, result",
    [
        (0, (0.1, 2.5, 1e-300)),
        (None, (0.1, 2.5, 1e-300)),  # the flag starts at 0: an unset flag is no failure
        (1, (-1.0, -1.0, -1.0)),
        (-5, (-1.0, -1.0, -1.0)),
    ],
)
@pytest.mark.parametrize("level", ["2016a", "2025"])
def test_distlink_flag_replaces_the_results(build, level, flag, result):
    mod, eng = build(level)
    script(eng, "GetDistLink", a3=("d", 0.1), a4=("d", 2.5), a5=("d", 1e-300), a6=flag)
    assert mod.distlink("P1", 0.1, 1e300) == result
    # xp and yp at full 8-byte precision; the flag reaches the engine as 0
    assert eng.calls() == [("GetDistLink", (b"P1", 0.1, 1e300, 0.0, 0.0, 0.0, 0, 2))]


@pytest.mark.parametrize("v, sent", [(-2.5, 2.5), (2.5, 2.5), (0.1, f32(0.1)), (-1e300, math.inf)])
def test_shearstr_sends_the_absolute_speed_without_a_length(m, eng, v, sent):
    eng.script("cShearStr", a2=("f", 0.1), a3=("f", 3.0))
    assert m.shearstr("P12", v) == (f32(0.1), 3.0)
    assert eng.calls() == [("cShearStr", (b"P12", sent, 0.0, 0.0))]


def test_shearstr_clears_the_sign_of_minus_zero(m, eng):
    m.shearstr("P1", -0.0)
    [(entry, (sid, a, s, ds))] = eng.calls()
    assert (entry, sid, a) == ("cShearStr", b"P1", 0.0)
    assert math.copysign(1.0, a) == 1.0


def test_shearstr_identifier_ends_at_its_converted_length(m, eng):
    # an embedded NUL and what follows become blanks before the engine sees the buffer
    m.shearstr(b"P1\0xx", 1.0)
    assert eng.calls() == [("cShearStr", (b"P1   ", 1.0, 0.0, 0.0))]
