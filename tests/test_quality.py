"""Water quality of a node and the vector attributes of links and tanks."""

import numpy as np
import pytest

from helpers import f32, script
from standin import Out

BLANK18 = b" " * 18


# routine pairs of the element vectors: count routine, count entry, fetch routine, fetch entry
VECTORS = [
    ("linkattr_arrcount", "LinkVectLenByID", "linkattr_arr", "LinkVectByID"),
    ("tankattr_arrcount", "TankVectLenByID", "tankattr_arr", "TankVectByID"),
]


def test_wqdata_doc_lists_the_kinds_of_its_results(m):
    assert m.wqdata.__doc__.split("Returns\n-------\n")[1] == (
        "iret : int\nnvec : int\ntvec : rank-1 array('f') with bounds (nvecx)\n"
        "cvec : rank-1 array('f') with bounds (nvecx)\nsnode : string(len=18)\n"
        "scode : string(len=18)\nattr : string(len=2)\nlnod : int\nlcod : int\n"
    )


def test_wqcompmaxcount_returns_the_engines_result(m, eng):
    eng.script("GetNBMaxWQcomp", ret=6)
    assert m.wqcompmaxcount() == 6
    assert eng.calls() == [("GetNBMaxWQcomp", ())]


@pytest.mark.parametrize(
    "ret, written, nvec",
    [
        (-1, 7, 0),  # a negative result: no data, whatever the engine wrote
        (-2147483648, 7, 0),
        (0, 7, 7),
        (3, 25, 25),
        (0, None, 0),  # nothing written: the initial 0
        (-1, None, 0),
    ],
)
def test_wqdatainit_zeroes_nvec_on_a_negative_result(m, eng, ret, written, nvec):
    script(eng, "GetWQDataInit", ret=ret, a1=written)
    assert m.wqdatainit(b"N2") == nvec
    assert eng.calls() == [("GetWQDataInit", (b"N2", 0, 2))]


def test_wqdatainit_sends_none_as_the_empty_string(m, eng):
    m.wqdatainit(snode=None)
    assert eng.calls() == [("GetWQDataInit", (b"", 0, 0))]


def test_wqdata_reorders_its_arguments_and_returns_the_status(m, eng):
    eng.script(
        "GetWQData",
        ret=-4,
        a1=25,
        a2=("F", [0.0, 1.0, 2.0]),
        a3=("F", [0.5, 0.1, 0.125]),
        a4=b"N2",
        a5=b"CHLORINE",
        a6=b"CL",
        a7=2,
        a8=8,
    )
    iret, nvec, tvec, cvec, snode, scode, attr, lnod, lcod = m.wqdata(3)
    assert (iret, nvec, snode, scode, attr, lnod, lcod) == (
        -4,
        25,
        b"N2" + b" " * 16,
        b"CHLORINE" + b" " * 10,
        b"CL",
        2,
        8,
    )
    assert tvec.dtype == cvec.dtype == np.float32
    assert tvec.tolist() == [0.0, 1.0, 2.0]
    assert cvec.tolist() == [0.5, f32(0.1), 0.125]
    assert eng.calls() == [
        (
            "GetWQData",
            (
                3,
                0,
                Out(tvec.ctypes.data, 3, "f"),
                Out(cvec.ctypes.data, 3, "f"),
                BLANK18,
                BLANK18,
                b"  ",
                0,
                0,
                18,
                18,
                2,
            ),
        )
    ]


def test_wqdata_strings_end_at_a_nul_and_are_never_stripped(m, eng):
    eng.script("GetWQData", a4=b"N\x002", a5=b"\x00", a6=b"C\x00")
    assert m.wqdata(nvecx=1)[4:7] == (b"N", b"", b"C")
    eng.script("GetWQData", a6=b"C")
    assert m.wqdata(1)[4:7] == (BLANK18, BLANK18, b"C ")


def test_wqdata_with_no_room_still_calls_the_engine(m, eng):
    eng.script("GetWQData", ret=0, a1=25, a2=("F", [1.0]), a3=("F", [2.0]))
    iret, nvec, tvec, cvec = m.wqdata(0)[:4]
    assert (iret, nvec) == (0, 25)
    assert tvec.shape == cvec.shape == (0,) and tvec.dtype == cvec.dtype == np.float32
    [(_, args)] = eng.calls()
    assert args[0] == 0 and args[2].n == args[3].n == 0


@pytest.mark.parametrize("count, count_entry, fetch, fetch_entry", VECTORS)
@pytest.mark.parametrize(
    "args, sent",
    [
        ((b"P1", b"XY"), (b"P1", b"XY", 0, 2, 2)),
        ((None, None), (b"", b"", 0, 0, 0)),
        (("TANK 1", "CURVE"), (b"TANK 1", b"CURVE", 0, 6, 5)),
    ],
)
def test_vector_counts_send_identifier_and_attribute(
    m, eng, count, count_entry, fetch, fetch_entry, args, sent
):
    eng.script(count_entry, ret=-9, a2=4)  # the result is not used
    assert getattr(m, count)(*args) == 4
    assert eng.calls() == [(count_entry, sent)]


@pytest.mark.parametrize("count, count_entry, fetch, fetch_entry", VECTORS)
@pytest.mark.parametrize("nbval", [2, 7, 0])  # whatever the engine reports
def test_vector_fetch_moves_the_count_ahead_of_the_arrays(
    m, eng, count, count_entry, fetch, fetch_entry, nbval
):
    eng.script(fetch_entry, ret=-1, a1=nbval, a2=("F", [1.5, 0.1]), a3=("F", [-2.0, 3.25]))
    vx, vy, got = getattr(m, fetch)(vec_size=3)
    assert got == nbval
    assert vx.dtype == vy.dtype == np.float32
    assert vx.tolist() == [1.5, f32(0.1), 0.0]  # exactly vec_size values, zeros unwritten
    assert vy.tolist() == [-2.0, 3.25, 0.0]
    assert eng.calls() == [
        (fetch_entry, (3, 0, Out(vx.ctypes.data, 3, "f"), Out(vy.ctypes.data, 3, "f")))
    ]


@pytest.mark.parametrize("fetch, fetch_entry", [(v[2], v[3]) for v in VECTORS])
def test_vector_fetch_with_no_room_still_calls_the_engine(m, eng, fetch, fetch_entry):
    eng.script(fetch_entry, a1=5, a2=("F", [1.0]))
    vx, vy, nbval = getattr(m, fetch)(0)
    assert vx.shape == vy.shape == (0,) and nbval == 5
    [(entry, args)] = eng.calls()
    assert entry == fetch_entry and args[0] == 0 and args[2].n == args[3].n == 0
