"""Controls and control entities: argument orders, literal widths, indices passed unchanged,
and the column-major matrix of combinations."""

import numpy as np
import pytest

from helpers import f32, pad
from standin import Out

B18, B48, B80 = b" " * 18, b" " * 48, b" " * 80


def test_control_entity_data_doc_shows_the_rank_2_array(m):
    assert m.control_entity_data.__doc__.split("Returns\n-------\n")[1] == (
        "kid_apps : rank-1 array('i') with bounds (len_apps)\n"
        "combis : rank-2 array('f') with bounds (len_combs,len_vals)\n"
    )


@pytest.mark.parametrize(
    "args, kwargs, sent",
    [
        ((b"REGUL",), {}, (b"REGUL", 0, 5)),
        ((), {"categorie": "TIME"}, (b"TIME", 0, 4)),
        ((None,), {}, (b"", 0, 0)),
    ],
)
def test_control_init_gives_the_engine_the_category_first(m, eng, args, kwargs, sent):
    eng.script("GetControl_Init", ret=-3, a1=2)  # the result is not used
    assert m.control_init(*args, **kwargs) == 2
    assert eng.calls() == [("GetControl_Init", sent)]


@pytest.mark.parametrize("idx", [0, 1, -1, 2147483647, -2147483648])
def test_control_idx_passes_idx_unchanged_with_widths_48(m, eng, idx):
    m.control_idx(idx)
    assert eng.calls() == [("GetControl", (idx, B48, 0, B48, 0, 0, 0, 0.0, 0, 0, 48, 48))]


def test_control_idx_returns_what_the_engine_wrote(m, eng):
    eng.script(
        "GetControl", ret=5, a1=b"T1", a2=2, a3=b"P1", a4=2, a5=46, a6=1, a7=("f", 0.1), a8=3, a9=-2
    )
    assert m.control_idx(idx=1) == (pad(b"T1", 48), 2, pad(b"P1", 48), 2, 46, 1, f32(0.1), 3, -2)


@pytest.mark.parametrize(
    "smaster, sslave",
    [(b"M" * 48, b"S\x00S"), (b"MASTER\x00X", b"\x00"), (b"M" * 60, b"S" * 48)],
)
def test_control_idx_names_are_48_bytes_up_to_a_nul(m, eng, smaster, sslave):
    eng.script("GetControl", a1=smaster, a3=sslave)
    got = m.control_idx(1)
    assert (got[0], got[2]) == (smaster[:48].split(b"\x00")[0], sslave.split(b"\x00")[0])


def test_control_data_fills_both_arrays_of_len_stat(m, eng):
    eng.script(
        "GetControl_Data",
        ret=9,
        a1=b"LEVEL",
        a2=5,
        a3=1,
        a4=2,
        a5=("F", [1.5, 0.1]),
        a6=("F", [3.5, 4.5]),
    )
    tranche, lnt, bactive, nbstat, vstart, vstop = m.control_data(3)
    assert (tranche, lnt, bactive, nbstat) == (pad(b"LEVEL", 18), 5, 1, 2)
    assert vstart.dtype == vstop.dtype == np.float32
    assert vstart.tolist() == [1.5, f32(0.1), 0.0]
    assert vstop.tolist() == [3.5, 4.5, 0.0]
    assert eng.calls() == [
        (
            "GetControl_Data",
            (3, B18, 0, 0, 0, Out(vstart.ctypes.data, 3, "f"), Out(vstop.ctypes.data, 3, "f"), 18),
        )
    ]


def test_control_data_with_no_room_still_calls_the_engine(m, eng):
    eng.script("GetControl_Data", a1=b"T\x00", a4=3)
    tranche, _, _, nbstat, vstart, vstop = m.control_data(len_stat=0)
    assert (tranche, nbstat, vstart.shape, vstop.shape) == (b"T", 3, (0,), (0,))
    [(_, args)] = eng.calls()
    assert args[0] == 0 and args[5].n == args[6].n == 0


def test_control_entity_init_returns_nb(m, eng):
    eng.script("GetControlEntity_Init", ret=-1, a0=4)
    assert m.control_entity_init() == 4
    assert eng.calls() == [("GetControlEntity_Init", (0,))]


@pytest.mark.parametrize("idx", [0, 1, -1, 2147483647])
def test_control_entity_idx_passes_idx_unchanged(m, eng, idx):
    eng.script("GetControlEntity", a1=b"STATION\x00A", a2=7, a3=2, a4=1, a5=3)
    assert m.control_entity_idx(idx) == (b"STATION", 7, 2, 1, 3)
    assert eng.calls() == [("GetControlEntity", (idx, B18, 0, 0, 0, 0, 18))]


@pytest.mark.parametrize("numcomb", [0, 1, -1, 2147483647])
def test_control_entity_desc_passes_numcomb_unchanged_with_width_80(m, eng, numcomb):
    eng.script("GetControlEntity_Desc", a1=b"PUMP 1 ON", a2=9)
    assert m.control_entity_desc(numcomb) == (pad(b"PUMP 1 ON", 80), 9)
    assert eng.calls() == [("GetControlEntity_Desc", (numcomb, B80, 0, 80))]


def test_control_entity_desc_ends_at_a_nul(m, eng):
    eng.script("GetControlEntity_Desc", a1=b"D" * 10 + b"\x00" + b"E" * 69)
    assert m.control_entity_desc(1) == (b"D" * 10, 0)


def test_combis_is_filled_column_by_column(m, eng):
    # the engine's buffer, in the order it writes it
    eng.script("GetControlEntity_Data", ret=3, a3=("I", [7, -9]), a4=("F", [1, 2, 3, 4, 5, 0.1]))
    kid_apps, combis = m.control_entity_data(2, 2, 3)
    assert kid_apps.dtype == np.int32 and kid_apps.tolist() == [7, -9]
    assert combis.dtype == np.float32 and combis.shape == (2, 3)
    assert combis.flags.f_contiguous
    # the first two buffer values are the first column
    assert combis.tolist() == [[1.0, 3.0, 5.0], [2.0, 4.0, f32(0.1)]]
    assert eng.calls() == [
        (
            "GetControlEntity_Data",
            (2, 2, 3, Out(kid_apps.ctypes.data, 2, "i"), Out(combis.ctypes.data, 6, "f")),
        )
    ]


@pytest.mark.parametrize("sizes", [(0, 2, 3), (2, 0, 3), (2, 3, 0), (0, 0, 0)])
def test_control_entity_data_with_a_zero_capacity_still_calls_the_engine(m, eng, sizes):
    len_apps, len_combs, len_vals = sizes
    kid_apps, combis = m.control_entity_data(
        len_apps=len_apps, len_combs=len_combs, len_vals=len_vals
    )
    assert kid_apps.shape == (len_apps,) and combis.shape == (len_combs, len_vals)
    assert not kid_apps.any() and not combis.any()
    [(entry, args)] = eng.calls()
    assert entry == "GetControlEntity_Data"
    assert args[:3] == sizes and args[3].n == len_apps and args[4].n == len_combs * len_vals
