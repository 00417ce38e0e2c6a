"""Result blocks and pressure-dependent demand: the block position counted from 0 in Python
and from 1 in the engine, the logical flag, the law's name moved to third place and the
fixed-width demand code."""

import numpy as np
import pytest

from helpers import f32, script


def test_docs_show_the_logical_as_int_and_the_fixed_width(m):
    assert "kbin : input int\nbincidents : input int\n" in m.hresults_block.__doc__
    assert "code : input string(len=18)\n" in m.code_pressure.__doc__
    assert m.demand_pressure.__doc__.endswith("fdepth : int\nslaw : string(len=16)\n")


@pytest.mark.parametrize(
    "kbin, sent",
    [(0, 1), (-1, 0), (4, 5), (2147483647, -2147483648), (-2147483648, -2147483647)],
)
def test_hresults_block_sends_the_position_plus_one(m, eng, kbin, sent):
    eng.script("Get_HResults_AtPos", ret=8, a2=-4)  # the result is not used
    assert m.hresults_block(kbin, 1) == -4
    assert eng.calls() == [("Get_HResults_AtPos", (sent, 1, 0))]


@pytest.mark.parametrize(
    "flag, sent",
    [
        (5, 1),
        (True, 1),
        ([0], 1),
        ("x", 1),
        (-1, 1),
        (np.array([3]), 1),
        (0, 0),
        (False, 0),
        (None, 0),
        ([], 0),
        ((), 0),
        ("", 0),
        (0.0, 0),
    ],
)
def test_hresults_block_sends_bincidents_as_its_truth_value(m, eng, flag, sent):
    m.hresults_block(kbin=2, bincidents=flag)
    assert eng.calls() == [("Get_HResults_AtPos", (3, sent, 0))]


def test_hresults_block_flag_without_truth_value_raises_numpys_error(m, eng):
    with pytest.raises(ValueError, match="truth value of an array with more than one element"):
        m.hresults_block(0, np.array([1, 2]))
    assert eng.calls() == []


def test_hresults_block_bad_kbin_is_reported_before_the_flag_is_examined(m, eng):
    with pytest.raises(TypeError) as e:
        m.hresults_block(None, np.array([1, 2]))
    assert (
        str(e.value) == "_pykelqor.hresults_block() 1st argument (kbin) can't be converted to int"
    )
    assert eng.calls() == []


@pytest.mark.parametrize("stamp", [0.1, 1.25, -3.3e-5, 16777217.0])
def test_hresults_block_xtra_returns_the_exact_4_byte_stamp(m, eng, stamp):
    eng.script("Get_HResults_AtPos_Extra", ret=1, a0=900, a1=("f", stamp))
    assert m.hresults_block_xtra() == (900, f32(stamp))
    assert eng.calls() == [("Get_HResults_AtPos_Extra", (0, 0.0))]


def test_demand_pressure_gives_the_engine_the_law_name_third(m, eng):
    eng.script(
        "Get_CSM_Pres",
        ret=7,
        a0=1,
        a1=2,
        a2=b"WAGNER",
        a3=("f", 0.1),
        a4=("f", 1 / 3),
        a5=("f", 2.7),
        a6=-1,
        a7=4,
    )
    assert m.demand_pressure() == (
        1,
        2,
        f32(0.1),
        f32(1 / 3),
        f32(2.7),
        -1,
        4,
        b"WAGNER" + b" " * 10,
    )
    assert eng.calls() == [("Get_CSM_Pres", (0, 0, b" " * 16, 0.0, 0.0, 0.0, 0, 0, 16))]


@pytest.mark.parametrize(
    "written, slaw",
    [
        (None, b" " * 16),
        (b"L" * 16, b"L" * 16),
        (b"L" * 20, b"L" * 16),
        (b"PQ\x00RS", b"PQ"),
        (b"\x00", b""),
    ],
)
def test_demand_pressure_slaw_is_16_bytes_up_to_a_nul(m, eng, written, slaw):
    script(eng, "Get_CSM_Pres", a2=written)
    assert m.demand_pressure()[7] == slaw


@pytest.mark.parametrize(
    "code, sent",
    [
        (b"ABCDE", b"ABCDE" + b" " * 13),
        ("ABCDEFGHIJKLMNOPQRST", b"ABCDEFGHIJKLMNOPQR"),
        (None, b" " * 18),
        (b"AB\x00CD", b"AB" + b" " * 16),
        (12, b"12" + b" " * 16),
    ],
)
def test_code_pressure_sends_the_code_at_width_18(m, eng, code, sent):
    eng.script("Get_Code_CSMP_Status", ret=-8, a1=3)  # the result is not used
    assert m.code_pressure(code=code) == 3
    assert eng.calls() == [("Get_Code_CSMP_Status", (sent, 0, 18))]
