"""Model edits: the density table, SHL entries and assignments, and attribute setters by
identifier. Each case asserts what reached the engine (gates, presets, counts, arrays, the
element type used to resolve an identifier) and what came back to Python."""

import pytest

from helpers import OPEN, aligned_f32, error_class_of, f32
from standin import Arr

# ---- setdensity -------------------------------------------------------------------------------


@pytest.mark.parametrize("vers", [0, 20150526, -20150527, -2147483648])
def test_setdensity_below_its_gate_returns_1(m, eng, vers):
    m.pykelqor.vers_keldll = vers
    assert m.setdensity([10.0, 20.0], [1.0, 0.99]) == 1
    assert eng.calls() == []


@pytest.mark.parametrize("vers", [20150527, OPEN])
def test_setdensity_at_its_gate_returns_the_engines_status(m, eng, vers):
    m.pykelqor.vers_keldll = vers
    tval, dval = aligned_f32([10.0, 20.0]), aligned_f32([1.0, 0.99])
    eng.script("cSetDensity", ret=-5)
    assert m.setdensity(tval, dval) == -5
    assert eng.calls() == [
        (
            "cSetDensity",
            (2, Arr(tval.ctypes.data, (10.0, 20.0)), Arr(dval.ctypes.data, (1.0, f32(0.99)))),
        )
    ]
    assert m.setdensity([1], [2]) == 0  # the demonstration engine accepts a table


@pytest.mark.usefixtures("opened")
def test_setdensity_sends_the_whole_tval_with_a_smaller_count(m, eng):
    tval = aligned_f32([1.0, 2.0, 3.0, 4.0])
    dval = [0.5, 0.25]  # a list of doubles is converted
    m.setdensity(tval, dval, nbval=2)
    ((entry, (count, t, d)),) = eng.calls()
    assert (entry, count, t.addr, t.values, d.values) == (
        "cSetDensity",
        2,
        tval.ctypes.data,
        (1.0, 2.0),
        (0.5, 0.25),
    )
    with pytest.raises(ValueError, match="0-th dimension must be fixed to 2 but got 3"):
        m.setdensity(tval, [0.5, 0.25, 0.125], 2)
    assert eng.calls() == []


@pytest.mark.parametrize(
    "tval, dval, nbval, sent",
    [
        ([], [7.0], None, 0),  # a fixed length of 0 accepts one value
        ([1.0], [7.0, 8.0, 9.0], -1, -1),  # a negative count: any dval, sent as it is
        ([1.0, 2.0], [7.0, 8.0], 2, 2),  # a count equal to the length passes
    ],
)
@pytest.mark.usefixtures("opened")
def test_setdensity_edge_counts(m, eng, tval, dval, nbval, sent):
    m.setdensity(tval, dval, nbval)
    ((_, args),) = eng.calls()
    assert args[0] == sent


@pytest.mark.usefixtures("opened")
def test_setdensity_empty_dval_with_empty_tval_is_refused(m, eng):
    with pytest.raises(ValueError):
        m.setdensity([], [])
    assert eng.calls() == []


@pytest.mark.usefixtures("opened")
def test_setdensity_checks_nbval_before_converting_dval(m, eng):
    with pytest.raises(Exception) as e:
        m.setdensity([1.0, 2.0, 3.0], ["not", "numbers"], nbval=5)
    assert error_class_of(e) == "_pykelqor.error"
    assert str(e.value) == "(len(tval)>=nbval) failed for 1st keyword nbval: setdensity:nbval=5"
    with pytest.raises(ValueError) as e:
        m.setdensity([1.0], ["x"], nbval="one")
    assert str(e.value) == "_pykelqor.setdensity() 1st keyword (nbval) can't be converted to int"
    assert eng.calls() == []


# ---- addshlentry ------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "vers, called", [(20150609, False), (20150610, True), (-20150610, False), (0, False)]
)
def test_addshlentry_gate_has_no_preset(m, eng, vers, called):
    m.pykelqor.vers_keldll = vers
    shl = aligned_f32([1.5, 2.5])
    eng.script("cSHLTableEntry", ret=9, a3=4)  # the status comes through the 4th argument
    assert m.addshlentry("S1", shl, "comment") == (4 if called else 0)
    expected = [("cSHLTableEntry", (b"S1", Arr(shl.ctypes.data, (1.5, 2.5)), b"comment", 0, 2, 7))]
    assert eng.calls() == (expected if called else [])


@pytest.mark.usefixtures("opened")
def test_addshlentry_converts_comment_before_shl(m, eng):
    with pytest.raises(UnicodeEncodeError) as e:
        m.addshlentry("S1", [1.0, 2.0, 3.0], "\u00e9t\u00e9")
    assert e.value.reason == (
        "string_from_pyobj failed in converting 3rd argument `comment' of _pykelqor.addshlentry to C string"
    )
    with pytest.raises(ValueError, match="fixed to 2 but got 3"):
        m.addshlentry("S1", [1.0, 2.0, 3.0], "ok")
    assert eng.calls() == []
    # the demonstration engine refuses an entry without identifier
    assert m.addshlentry(shlid="", shl=(1, 2), comment=None) == 1
    ((entry, (shlid, shl, comment, istat, len_shlid, len_comment)),) = eng.calls()
    assert (shlid, shl.values, comment, istat, len_shlid, len_comment) == (
        b"",
        (1.0, 2.0),
        b"",
        0,
        0,
        0,
    )


# ---- addsingleshl, updatesingleshl, removeshl -------------------------------------------------

ASSIGN = [
    ("addsingleshl", "cAddSHL", ("N1", "S10", 3), (b"N1", b"S10", 3, 2, 3)),
    ("updatesingleshl", "cModSHL", ("P2", "S", -1), (b"P2", b"S", -1, 2, 1)),
    ("removeshl", "cClearSHL", ("T1", ""), (b"T1", b"", 2, 0)),
]


@pytest.mark.parametrize("routine, entry, args, sent", ASSIGN, ids=[a[0] for a in ASSIGN])
@pytest.mark.parametrize(
    "vers, called", [(0, False), (20150526, False), (20150527, True), (-1, False)]
)
def test_shl_assignments_are_gated_and_return_none(
    m, eng, routine, entry, args, sent, vers, called
):
    m.pykelqor.vers_keldll = vers
    assert getattr(m, routine)(*args) is None
    assert eng.calls() == ([(entry, sent)] if called else [])


# ---- setbranchattrbyid and setnodeattrbyid ----------------------------------------------------

SETTERS = [
    # routine, element type code used to resolve the identifier, setter
    ("setbranchattrbyid", 1, "SetBranchAttr"),
    ("setnodeattrbyid", 0, "SetNodeAttr"),
]


@pytest.mark.parametrize("routine, typelt, setter", SETTERS, ids=[s[0] for s in SETTERS])
@pytest.mark.parametrize(
    "attr_answer, attr_index", [(0x00010005, 5), (0xFFFF, -1), (0, 0), (0x8000, -32768)]
)
def test_setters_resolve_then_set(m, eng, routine, typelt, setter, attr_answer, attr_index):
    # No gate: the setters call the engine before any open.
    eng.script("GetElementIndex", a2=7)
    eng.script("GetIndexAttr", ret=attr_answer)
    eng.script(setter, ret=-3)
    assert getattr(m, routine)("E2", "QX", 0.1) == -3
    assert eng.calls() == [
        ("GetElementIndex", (typelt, b"E2", 0, 2)),  # the index starts at 0
        ("GetIndexAttr", (b"QX", 2)),
        (setter, (7, attr_index, f32(0.1))),  # an unknown keyword still reaches the setter
    ]


@pytest.mark.parametrize("routine, typelt, setter", SETTERS, ids=[s[0] for s in SETTERS])
def test_setters_pass_index_0_when_the_engine_writes_none(m, eng, routine, typelt, setter):
    eng.script("GetElementIndex", ret=1)
    eng.script("GetIndexAttr", ret=2)
    assert getattr(m, routine)(sid=None, sattr="", val=1e300) == 1  # index 0 is refused
    assert eng.calls()[2] == (setter, (0, 2, float("inf")))


def test_setnodeattrbyid_resolves_node_identifiers(m, eng):
    # With the demonstration network: the node identifier N3 resolves among the nodes.
    assert m.setnodeattrbyid("N3", "Z", 9.5) == 0
    assert m.setbranchattrbyid("P2", "Q", 1.0) == 0
    calls = eng.calls()
    assert calls[2] == ("SetNodeAttr", (3, 5, 9.5))
    assert calls[5] == ("SetBranchAttr", (2, 1, 1.0))


# ---- levels -----------------------------------------------------------------------------------


@pytest.mark.parametrize("level", ["2016", "2016b"])
def test_setbranchattrbyid_older_interface(build, level):
    mod, eng = build(level)
    eng.script("cGetIndexElemByID", ret=6)
    eng.script("cGetIndexAttr", ret=0x7FFF0003)
    eng.script("SetBranchAttr", ret=12)
    assert mod.setbranchattrbyid("P9", "V", 2.5) == 12
    assert eng.calls() == [
        ("cGetIndexElemByID", (1, b"P9", 2)),
        ("cGetIndexAttr", (b"V", 1)),
        ("SetBranchAttr", (6, 3, 2.5)),
    ]
    # the other edits call the same entry points at every level
    mod.pykelqor.vers_keldll = OPEN
    assert mod.setdensity([1.0], [2.0]) == 0
    mod.removeshl("N1", "S")
    assert [c[0] for c in eng.calls()] == ["cSetDensity", "cClearSHL"]


@pytest.mark.parametrize("level", ["2020", "2021"])
def test_setnodeattrbyid_from_2020(build, level):
    mod, eng = build(level)
    eng.script("GetElementIndex", a2=4)
    eng.script("GetIndexAttr", ret=5)
    assert mod.setnodeattrbyid("N4", "Z", 3.0) == 0
    assert [c[1] for c in eng.calls()] == [(0, b"N4", 0, 2), (b"Z", 1), (4, 5, 3.0)]
