"""Tables and unstable elements: the count-then-next walks whose cursor lives in the engine."""

import numpy as np
import pytest

from helpers import f32
from standin import Out

BLANK18 = b" " * 18


def test_nexttablevalentry_doc_shows_the_hidden_array(m):
    assert m.nexttablevalentry.__doc__ == (
        "item,ncount,lnitem,values = nexttablevalentry(len_values)\n\n"
        "Wrapper for ``nexttablevalentry``.\n\nParameters\n----------\nlen_values : input int\n\n"
        "Returns\n-------\nitem : string(len=18)\nncount : int\nlnitem : int\n"
        "values : rank-1 array('f') with bounds (len_values)\n"
    )


def test_hstepcount_returns_the_engines_result(m, eng):
    eng.script("GetNbTimeSteps", ret=-7)
    assert m.hstepcount() == -7
    assert eng.calls() == [("GetNbTimeSteps", ())]


@pytest.mark.parametrize(
    "args, kwargs, sent",
    [
        ((b"PATTERNS", 3), {}, (b"PATTERNS", 3, 0, 8)),
        ((), {"table": "CURVES", "ityp": -1}, (b"CURVES", -1, 0, 6)),
        ((None, 2.9), {}, (b"", 2, 0, 0)),  # None is the empty string
    ],
)
def test_tablecount_sends_table_and_type_and_returns_nbc(m, eng, args, kwargs, sent):
    eng.script("GetNbTableEntry", ret=-5, a2=11)  # the result is not used
    assert m.tablecount(*args, **kwargs) == 11
    assert eng.calls() == [("GetNbTableEntry", sent)]


def test_tablevalcount_returns_both_counts(m, eng):
    eng.script("GetNbTableValues", ret=-1, a1=4, a2=24)
    assert m.tablevalcount(table=b"PATTERNS") == (4, 24)
    assert eng.calls() == [("GetNbTableValues", (b"PATTERNS", 0, 0, 8))]


def test_unstablecount_returns_nbelt_not_the_result(m, eng):
    eng.script("GetNbSimErrDevice", ret=99, a0=2)
    assert m.unstablecount() == 2
    assert eng.calls() == [("GetNbSimErrDevice", (0,))]


# The item comes back at its full width, blank-padded, whatever lnitem says; a NUL that the
# engine writes ends it.
ITEMS = [
    (b"T1", 2, b"T1" + b" " * 16),
    (b"T1", 0, b"T1" + b" " * 16),
    (b"T1", 40, b"T1" + b" " * 16),
    (b"ABCDEFGHIJKLMNOPQR", 18, b"ABCDEFGHIJKLMNOPQR"),
    (b"AB\x00CD", 5, b"AB"),
    (b"\x00", 0, b""),
]


@pytest.mark.parametrize("written, lnitem, item", ITEMS)
def test_nexttableentry_item_is_18_bytes_up_to_a_nul(m, eng, written, lnitem, item):
    eng.script("GetNextTableEntry", ret=-1, a0=written, a1=24, a2=lnitem)
    assert m.nexttableentry() == (item, 24, lnitem)
    assert eng.calls() == [("GetNextTableEntry", (BLANK18, 0, 0, 18))]


@pytest.mark.parametrize("written, lnitem, item", ITEMS)
def test_nextunstableentry_item_is_18_bytes_up_to_a_nul(m, eng, written, lnitem, item):
    eng.script("GetNextSimErrDevice", a0=written, a1=1, a2=lnitem)
    assert m.nextunstableentry() == (item, 1, lnitem)
    assert eng.calls() == [("GetNextSimErrDevice", (BLANK18, 0, 0, 18))]


def test_next_routines_untouched_by_the_engine_return_their_initial_values(m, eng):
    for entry in ("GetNextTableEntry", "GetNextSimErrDevice", "GetNextTableValues"):
        eng.script(entry)
    assert m.nexttableentry() == (BLANK18, 0, 0)
    assert m.nextunstableentry() == (BLANK18, 0, 0)
    item, ncount, lnitem, values = m.nexttablevalentry(3)
    assert (item, ncount, lnitem) == (BLANK18, 0, 0)
    assert values.tolist() == [0.0, 0.0, 0.0]


def test_nexttablevalentry_hands_its_array_to_the_engine_with_the_capacity_first(m, eng):
    eng.script("GetNextTableValues", ret=7, a1=b"PUMP1", a2=3, a3=5, a4=("F", [30.0, 27.5, 0.1]))
    item, ncount, lnitem, values = m.nexttablevalentry(5)
    assert (item, ncount, lnitem) == (b"PUMP1" + b" " * 13, 3, 5)
    assert values.dtype == np.float32 and values.shape == (5,)
    assert values.tolist() == [30.0, 27.5, f32(0.1), 0.0, 0.0]  # unwritten places stay 0
    [(entry, args)] = eng.calls()
    assert entry == "GetNextTableValues"
    assert args == (5, BLANK18, 0, 0, Out(values.ctypes.data, 5, "f"), 18)


def test_nexttablevalentry_with_no_room_still_calls_the_engine(m, eng):
    eng.script("GetNextTableValues", a1=b"X", a4=("F", [1.0, 2.0]))
    item, _, _, values = m.nexttablevalentry(len_values=0)
    assert item == b"X" + b" " * 17
    assert values.dtype == np.float32 and values.shape == (0,)
    [(_, args)] = eng.calls()
    assert args[0] == 0 and args[4].n == 0


def test_oldest_level_calls_the_same_entry_points(build):
    mod, eng = build("2016")
    eng.script("GetNbTableEntry", a2=1)
    eng.script("GetNextTableEntry", a0=b"E", a1=2, a2=1)
    assert mod.tablecount(b"T", 4) == 1
    assert mod.nexttableentry() == (b"E" + b" " * 17, 2, 1)
    assert eng.calls() == [
        ("GetNbTableEntry", (b"T", 4, 0, 1)),
        ("GetNextTableEntry", (BLANK18, 0, 0, 18)),
    ]
