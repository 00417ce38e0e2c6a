"""Demand codes, reference date and saving: version gates and their presets, what reached the
engine, the two code walks, and the older interface of levels 2016 to 2016b."""

import numpy as np
import pytest

from helpers import OPEN

# routine, arguments, gate date, result below the gate
GATED = [
    ("getdemandnodebycode", ("N2", "DOM"), 20140617, (0.0, 3)),
    ("getcodedemandinit", ("N2",), 20140617, (-1, 0)),
    ("nextcodedemand", (), 20140617, (b" " * 18, 0.0, 0)),
    ("refdate", (), 20140816, (b" " * 26, 0)),
    ("savefile", ("net.kel", "7.2"), 20141001, 1),
]
GATED_IDS = [g[0] for g in GATED]


# ---- gates ------------------------------------------------------------------------------------


@pytest.mark.parametrize("routine, args, gate, preset", GATED, ids=GATED_IDS)
@pytest.mark.parametrize("below", [0, "one less", -20250101, -2147483648])
def test_below_the_gate_presets_come_back_without_a_call(
    m, eng, routine, args, gate, preset, below
):
    m.pykelqor.vers_keldll = gate - 1 if below == "one less" else below
    assert getattr(m, routine)(*args) == preset
    assert eng.calls() == []


# At the gate date itself the engine is called; it leaves every output untouched, so the presets
# stand, and the arguments it received show the presets already written.
AT_GATE = [
    ("getdemandnodebycode", "CSNodebyID", (b"N2", b"DOM", 0.0, 2, 3), (0.0, 6)),
    ("getcodedemandinit", "GetNbCsmPair", (b"N2", -1, 0, 2), (-1, 0)),
    ("nextcodedemand", "GetNextCsmPair", (b" " * 18, 0.0, 0, 18), (b" " * 18, 0.0, 0)),
    ("refdate", "cGetDateref", (26, b" " * 26), (b" " * 26, 6)),
    ("savefile", "fSaveFile", (b"net.kel", b"7.2", 7, 3), 6),
]


@pytest.mark.parametrize("case", AT_GATE, ids=GATED_IDS)
def test_at_the_gate_the_engine_is_called(m, eng, case):
    routine, entry, sent, result = case
    ((_, args, gate, _),) = [g for g in GATED if g[0] == routine]
    m.pykelqor.vers_keldll = gate
    eng.script(entry, ret=6)
    assert getattr(m, routine)(*args) == result
    assert eng.calls() == [(entry, sent)]


# ---- engine answers ---------------------------------------------------------------------------


@pytest.mark.usefixtures("opened")
def test_getdemandnodebycode_returns_demand_and_status(m, eng):
    eng.script("CSNodebyID", ret=-2, a2=("f", 0.1))
    assert m.getdemandnodebycode(sid="N4", scode="IND") == (float(np.float32(0.1)), -2)
    assert m.getdemandnodebycode(None, "") == (0.0, 1)  # the demonstration engine: no node
    assert m.getdemandnodebycode("N4", "IND") == (0.25, 0)
    assert eng.calls() == [
        ("CSNodebyID", (b"N4", b"IND", 0.0, 2, 3)),
        ("CSNodebyID", (b"", b"", 0.0, 0, 0)),
        ("CSNodebyID", (b"N4", b"IND", 0.0, 2, 3)),
    ]


@pytest.mark.parametrize(
    "written, s_len, sdate",
    [
        (b"2024-03-01 06:00", 16, b"2024-03-01 06:00" + b" " * 10),
        (b"2024-03-01 06:00", 0, b" " * 26),  # no date: what the engine wrote is blanked
        (b"X" * 26, 26, b"X" * 26),
        (b"AB\0CD", 5, b"AB"),
    ],
)
@pytest.mark.usefixtures("opened")
def test_refdate_blanks_a_date_of_length_zero(m, eng, written, s_len, sdate):
    eng.script("cGetDateref", ret=s_len, a1=written)
    assert m.refdate() == (sdate, s_len)
    assert eng.calls() == [("cGetDateref", (26, b" " * 26))]


@pytest.mark.usefixtures("opened")
def test_savefile_returns_the_engines_status(m, eng):
    assert m.savefile("out.kel", "") == 0
    assert m.savefile(None, "7") == 1
    assert eng.calls() == [("fSaveFile", (b"out.kel", b"", 7, 0)), ("fSaveFile", (b"", b"7", 0, 1))]


# ---- the walks --------------------------------------------------------------------------------


@pytest.mark.usefixtures("opened")
def test_walk_of_one_nodes_codes(m, eng):
    nb, szcod = m.getcodedemandinit("N2")
    assert (nb, szcod) == (2, 3)
    pairs = [m.nextcodedemand() for _ in range(nb)]
    assert pairs == [(b"DOM" + b" " * 15, 1.0, 3), (b"IND" + b" " * 15, 0.5, 3)]
    assert m.nextcodedemand() == (b" " * 18, 0.0, 0)  # past the last pair
    assert m.getcodedemandinit("N1") == (0, 0)
    eng.script("GetNbCsmPair", a1=4, a2=12)
    assert m.getcodedemandinit("X") == (4, 12)


@pytest.mark.usefixtures("opened")
def test_reset_rewinds_the_walks(m, eng):
    m.getcodedemandinit("N4")
    m.getcodescount(False)
    eng.reset()
    assert m.nextcodedemand() == (b" " * 18, 0.0, 0)
    assert m.nextcodecsmnodecount()[0] == b"DOM" + b" " * 15


def test_walk_of_the_models_codes(m, eng):
    # No gate: the walk calls the engine before any open too.
    assert m.getcodescount(used_only=True) == 2
    codes = [m.nextcodecsmnodecount() for _ in range(2)]
    assert codes == [(b"DOM" + b" " * 15, 3.5, 3, 3), (b"IND" + b" " * 15, 0.75, 2, 3)]
    assert m.getcodescount(0) == 3
    assert [m.nextcodecsmnodecount()[:3] for _ in range(4)] == [
        (b"DOM" + b" " * 15, 3.5, 3),
        (b"IND" + b" " * 15, 0.75, 2),
        (b"LEAK" + b" " * 14, 0.0, 0),
        (b" " * 18, 0.0, 0),
    ]
    calls = eng.calls()
    assert calls[0] == ("GetUsedCodes", (1, 0))
    assert calls[1] == ("GetNextCodeCSMNodeCount", (b" " * 18, 0.0, 0, 0, 18))


@pytest.mark.parametrize(
    "used_only, sent",
    [([], 0), ([0], 1), (0, 0), (2, 1), ("", 0), ("no", 1), (None, 0), (True, 1), (0.0, 0)],
)
def test_getcodescount_passes_the_truth_value(m, eng, used_only, sent):
    eng.script("GetUsedCodes", ret=9, a1=-4)
    assert m.getcodescount(used_only) == -4
    assert eng.calls() == [("GetUsedCodes", (sent, 0))]


def test_getcodescount_undefined_truth_calls_nothing(m, eng):
    with pytest.raises(ValueError, match="truth value of an array"):
        m.getcodescount(np.array([1, 0]))
    assert eng.calls() == []


def test_nextcodecsmnodecount_returns_what_the_engine_wrote(m, eng):
    eng.script("GetNextCodeCSMNodeCount", a0=b"Z1\0", a1=("f", 2.5), a2=7, a3=40)
    assert m.nextcodecsmnodecount() == (b"Z1", 2.5, 7, 40)


# ---- levels -----------------------------------------------------------------------------------


@pytest.mark.parametrize("level", ["2016", "2016b"])
def test_older_interface(build, level):
    mod, eng = build(level)
    assert mod.getcodedemandinit("N2") == -1  # a bare int, below the gate
    assert mod.refdate() == (b" " * 20, 0)
    assert eng.calls() == []
    mod.pykelqor.vers_keldll = 20140617
    eng.script("cGetNbCsmPair", a1=5)
    assert mod.getcodedemandinit("N2") == 5
    eng.script("cCSNodebyID", ret=4, a2=("f", 1.5))
    assert mod.getdemandnodebycode("N3", "D") == (1.5, 4)
    assert mod.nextcodedemand() == (b"DOM" + b" " * 15, 1.0, 3)  # the walk started at N2
    mod.pykelqor.vers_keldll = OPEN
    eng.script("cGetDateref", ret=20, a0=b"01/02/2024 10:00:00 Z")
    assert mod.refdate() == (b"01/02/2024 10:00:00 ", 20)
    eng.script("cGetDateref", ret=0, a0=b"01/02/2024")
    assert mod.refdate() == (b" " * 20, 0)
    assert mod.savefile("a", "b") == 0
    assert mod.getcodescount(1) == 2
    assert eng.calls() == [
        ("cGetNbCsmPair", (b"N2", -1, 2)),
        ("cCSNodebyID", (b"N3", b"D", 0.0, 2, 1)),
        ("cGetNextCsmPair", (b" " * 18, 0.0, 0, 18)),
        ("cGetDateref", (b" " * 20, 20)),
        ("cGetDateref", (b" " * 20, 20)),
        ("cSaveFile", (b"a", b"b", 1, 1)),
        ("GetUsedCodes", (1, 0)),
    ]


@pytest.mark.parametrize("level", ["2017", "2021"])
def test_current_interface_from_2017(build, level):
    mod, eng = build(level)
    assert mod.getcodedemandinit("N2") == (-1, 0)
    mod.pykelqor.vers_keldll = OPEN
    assert mod.getcodedemandinit("N4") == (2, 3)
    assert mod.nextcodedemand() == (b"DOM" + b" " * 15, 0.5, 3)
    assert mod.refdate() == (b"2025-01-01 00:00:00" + b" " * 7, 19)
    assert mod.getdemandnodebycode("N3", "DOM") == (2.0, 0)
    assert mod.savefile("x", "") == 0
    assert [c[0] for c in eng.calls()] == [
        "GetNbCsmPair",
        "GetNextCsmPair",
        "cGetDateref",
        "CSNodebyID",
        "fSaveFile",
    ]
