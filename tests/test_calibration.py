"""Calibration indicator, system variables, units and the calibration module's results: what
reached the engine (literal widths, the 1-based position, the rank argument by level) and what
came back to Python."""

import pytest

from helpers import f32

# ---- defcalind and getcalind ------------------------------------------------------------------


@pytest.mark.parametrize(
    "args, sent",
    [
        ((1, 2, 3), (1.0, 2.0, 3.0)),  # integers become 4-byte reals
        ((0.1, "0.2", [0.3]), (f32(0.1), f32(0.2), f32(0.3))),
        ((1e300, -1e300, 0.0), (float("inf"), float("-inf"), 0.0)),
    ],
)
def test_defcalind_sends_three_reals(m, eng, args, sent):
    eng.script("cSetIndCal", ret=5)  # the engine's answer is not used
    assert m.defcalind(*args) is None
    assert eng.calls() == [("cSetIndCal", sent)]


@pytest.mark.parametrize("extra, rank", [((), 0), ((None,), 0), ((4,), 4), ((-1,), -1)])
def test_getcalind_passes_the_rank(m, eng, extra, rank):
    eng.script("GetIndCal", ret=99, a3=("f", 1.25), a4=7)
    assert m.getcalind(1, "P2", *extra) == (1.25, 7)
    assert eng.calls() == [("GetIndCal", (1, b"P2", rank, 0.0, 0, 2))]


def test_indicator_classes_follow_the_thresholds(m, eng):
    # The demonstration engine's gap for node N2 is 0.5.
    assert m.getcalind(0, "N2") == (0.5, 1)
    m.defcalind(0.2, 0.3, 0.4)
    assert m.getcalind(0, "N2") == (0.5, 4)
    assert m.getcalind(0, "N9") == (0.0, -1)


# ---- getvar, getunit, getunitval --------------------------------------------------------------


def test_getvar_returns_the_full_width_and_the_engines_length(m, eng):
    eng.script("sGetSysVar", a1=b"C:\\work", a2=99)
    assert m.getvar("WORKDIR") == (b"C:\\work" + b" " * 249, 99)  # neither trimmed nor padded
    assert eng.calls() == [("sGetSysVar", (b"WORKDIR", b" " * 256, 0, 7, 256))]
    assert m.getvar(b"UNITS") == (b"SI" + b" " * 254, 2)


def test_getunit_uses_the_literal_width_48(m, eng):
    eng.script("GetUnitName", a1=b"m3/h", a2=4)
    assert m.getunit("Q") == (b"m3/h" + b" " * 44, 4)
    assert eng.calls() == [("GetUnitName", (b"Q", b" " * 48, 0, 1, 48))]
    assert m.getunit(None) == (b" " * 48, 0)
    assert eng.calls() == [("GetUnitName", (b"", b" " * 48, 0, 0, 48))]


@pytest.mark.parametrize("ret, coef", [(("f", 0.1), f32(0.1)), (("f", -2.5), -2.5)])
def test_getunitval_returns_the_real_result(m, eng, ret, coef):
    eng.script("GetUnitCoef", ret=ret)
    assert m.getunitval(attr="Q") == coef
    assert eng.calls() == [("GetUnitCoef", (b"Q", 1))]
    assert m.getunitval("Q") == f32(0.001)  # the demonstration engine's l/s to m3/s


# ---- calibration-module results ---------------------------------------------------------------


def test_rdl_summary_returns_six_values(m, eng):
    eng.script(
        "Rendalo_Summary",
        ret=-1,
        a0=3,
        a1=-4,
        a2=("f", 0.1),
        a3=("f", 1.5),
        a4=("f", 2.5),
        a5=("f", -0.5),
    )
    assert m.rdl_summary() == (3, -4, f32(0.1), 1.5, 2.5, -0.5)
    assert eng.calls() == [("Rendalo_Summary", (0, 0, 0.0, 0.0, 0.0, 0.0))]
    assert m.rdl_summary() == (12, 7, 0.125, 0.5, 3.75, f32(0.01))


@pytest.mark.parametrize(
    "stype, sent", [("R", b"R "), ("RGX", b"RG"), (None, b"  "), (b"D\0", b"D "), (7, b"7 ")]
)
def test_rdl_var_type_count_sends_exactly_two_characters(m, eng, stype, sent):
    eng.script("Rendalo_Var_Type_Count", ret=-6)
    assert m.rdl_var_type_count(stype) == -6
    assert eng.calls() == [("Rendalo_Var_Type_Count", (sent, 2))]


def test_rdl_var_type_count_bad_type_calls_nothing(m, eng):
    with pytest.raises(UnicodeEncodeError) as e:
        m.rdl_var_type_count("\u00e9")
    assert e.value.reason == (
        "string_from_pyobj failed in converting 1st argument `stype' of "
        "_pykelqor.rdl_var_type_count to C string"
    )
    assert eng.calls() == []
    assert m.rdl_var_type_count("RG") == 3


@pytest.mark.parametrize(
    "vpos, sent",
    [(0, 1), (2, 3), (-1, 0), (2147483647, -2147483648), (-2147483648, -2147483647)],
)
def test_rdl_variable_sends_the_position_plus_one(m, eng, vpos, sent):
    eng.script("Rendalo_Variable", ret=8, a2=5, a3=("f", 0.5), a4=("f", -0.25))
    assert m.rdl_variable("RG", vpos) == (5, 0.5, -0.25)
    assert eng.calls() == [("Rendalo_Variable", (b"RG", sent, 0, 0.0, 0.0, 2))]


def test_rdl_variable_default_answer_and_bad_positions(m, eng):
    assert m.rdl_variable(b"R", 0) == (0, 0.0, 0.0)  # "R " is no type
    assert m.rdl_variable("RG", 1) == (2, f32(0.2), f32(0.02))
    with pytest.raises(ValueError) as e:
        m.rdl_variable("RG", "second")
    assert str(e.value) == "_pykelqor.rdl_variable() 2nd argument (vpos) can't be converted to int"
    with pytest.raises(OverflowError):
        m.rdl_variable("RG", 2**31)
    assert [c[1][:2] for c in eng.calls()] == [(b"R ", 1), (b"RG", 2)]


# ---- levels -----------------------------------------------------------------------------------

LEVEL_FORMS = [
    # level, getcalind entry point, rank argument, getvar entry point and width, getunit entry
    ("2016", "cGetIndCal", False, "cGetSysVar", 48, "cGetUnitName"),
    ("2016b", "cGetIndCal", False, "cGetSysVar", 48, "cGetUnitName"),
    ("2017", "GetIndCal", False, "sGetSysVar", 48, "GetUnitName"),
    ("2020", "GetIndCal", False, "sGetSysVar", 48, "GetUnitName"),
    ("2021", "GetIndCal", False, "sGetSysVar", 256, "GetUnitName"),
    ("2022", "GetIndCal", True, "sGetSysVar", 256, "GetUnitName"),
    ("2025", "GetIndCal", True, "sGetSysVar", 256, "GetUnitName"),
]


@pytest.mark.parametrize("level, calind, with_rank, sysvar, width, unit", LEVEL_FORMS)
def test_calibration_forms_by_level(build, level, calind, with_rank, sysvar, width, unit):
    mod, eng = build(level)
    val_at = 3 if with_rank else 2
    eng.script(calind, **{"a%d" % val_at: ("f", 0.75), "a%d" % (val_at + 1): 2})
    if with_rank:
        assert mod.getcalind(0, "N1", 6) == (0.75, 2)
        assert eng.calls() == [(calind, (0, b"N1", 6, 0.0, 0, 2))]
    else:
        assert mod.getcalind(0, "N1") == (0.75, 2)
        assert eng.calls() == [(calind, (0, b"N1", 0.0, 0, 2))]
        with pytest.raises(TypeError):
            mod.getcalind(0, "N1", 6)
        with pytest.raises(TypeError):
            mod.getcalind(0, "N1", rank_bn=6)
    sval, n = mod.getvar("VERSION")
    assert (sval, n) == (b"20250101" + b" " * (width - 8), 8)
    assert mod.getunit("V") == (b"m/s" + b" " * 45, 3)
    assert eng.calls() == [
        (sysvar, (b"VERSION", b" " * width, 0, 7, width)),
        (unit, (b"V", b" " * 48, 0, 1, 48)),
    ]
    assert mod.defcalind(1, 2, 3) is None and mod.rdl_summary()[0] == 12
    assert [c[0] for c in eng.calls()] == ["cSetIndCal", "Rendalo_Summary"]


def test_calibration_module_routines_at_their_first_level(build):
    mod, eng = build("2022")
    mod.rdl_variable("DM", 0)
    assert mod.rdl_var_type_count("DM") == 3
    assert eng.calls() == [
        ("Rendalo_Variable", (b"DM", 1, 0, 0.0, 0.0, 2)),
        ("Rendalo_Var_Type_Count", (b"DM", 2)),
    ]
