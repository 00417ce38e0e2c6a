"""The stand-in engine itself: how one export serves an entry point's two argument lists, the
journal's bound, flat memory and a safe answer with the C heap exhausted, and the
demonstration network it answers from when no test scripted a call."""

import ctypes
import json
import os
import struct
import subprocess
import sys
import time

import numpy as np
import pytest

from deliverables import DELIVERABLES, at_least
from helpers import OPEN, f32, pad
from sanitizer import SANITIZED
from standin import STANDIN_DIR, Engine, Out

LONG = "D" * 70000  # a free-width string longer than 64 KiB
LONG_B = LONG.encode()
B18, B48, B80 = b" " * 18, b" " * 48, b" " * 80


def older_interface(level):
    return not at_least(level, "2017")


# ---- one export, two argument lists ------------------------------------------------------------
# The older modules and the current ones call the same library in one process; each call must
# be read with the argument list of the module that makes it, whatever the strings' lengths.


@pytest.mark.parametrize("name, lib, level", DELIVERABLES, ids=[d[0] for d in DELIVERABLES])
def test_each_module_is_served_its_own_argument_list(build, name, lib, level):
    mod, eng = build(name=name)
    mod.pykelqor.vers_keldll = OPEN
    older = older_interface(level)
    # The older form returns the count; the current one writes it (into argument 1 or 2).
    eng.script("NBTSDemand", **({"ret": 5} if older else {"ret": 99, "a1": 7}))
    assert mod.demand_tslen(LONG) == (5 if older else 7)
    eng.script("NBTSDevice", **({"ret": 6} if older else {"ret": 99, "a2": 8}))
    assert mod.device_tslen(LONG, sattr=LONG[:65537]) == (6 if older else 8)
    assert mod.refdate() == (
        (pad(b"2025-01-01 00:00:00", 20), 19) if older else (pad(b"2025-01-01 00:00:00", 26), 19)
    )
    with_rank = at_least(level, "2022")
    k = 3 if with_rank else 2  # the position of val
    eng.script(
        "cGetIndCal" if older else "GetIndCal", **{"a%d" % k: ("f", 1.5), "a%d" % (k + 1): 9}
    )
    assert mod.getcalind(*((1, LONG, 3) if with_rank else (1, LONG))) == (1.5, 9)
    n, m = len(LONG), 65537
    assert eng.calls() == [
        ("NBTSDemand", (LONG_B, n) if older else (LONG_B, 0, n)),
        ("NBTSDevice", (LONG_B, LONG_B[:m], n, m) if older else (LONG_B, LONG_B[:m], 0, n, m)),
        ("cGetDateref", (b" " * 20, 20) if older else (26, b" " * 26)),
        (
            "cGetIndCal" if older else "GetIndCal",
            (1, LONG_B, 3, 0.0, 0, n) if with_rank else (1, LONG_B, 0.0, 0, n),
        ),
    ]


@pytest.mark.parametrize("name", ["_pykelqor2016", "_pykelqor2025"])
def test_device_series_in_both_argument_lists(build, name):
    mod, eng = build(name=name)
    older = name == "_pykelqor2016"
    k = 3 if older else 4  # the position of vec_tim
    values = ("I", [1, -2]) if older else ("F", [2.5, 1.0])
    eng.script(
        "TSDevice",
        ret=2,
        **{"a%d" % k: ("F", [0.0, 6.0]), "a%d" % (k + 1): values, "a%d" % (k + 2): 3},
    )
    vec_tim, vec_val, vec_len, mode = mod.device_ts(LONG, 3)
    assert vec_tim.tolist() == [0.0, 6.0, 0.0]
    assert vec_val.tolist() == ([1, -2, 0] if older else [2.5, 1.0, 0.0])
    assert (vec_len, mode) == (2, 3)
    tim, val = Out(vec_tim.ctypes.data, 3, "f"), Out(vec_val.ctypes.data, 3, "i" if older else "f")
    interval = () if older else (0.0,)
    assert eng.calls() == [
        ("TSDevice", (LONG_B, b"    ", 3) + interval + (tim, val, 0, len(LONG), 4))
    ]


@pytest.fixture
def low_page():
    """A page of memory below 4 GiB, where a process whose heap lies low keeps its buffers."""
    libc = ctypes.CDLL(None)
    libc.mmap.restype = ctypes.c_void_p
    libc.mmap.argtypes = [
        ctypes.c_void_p,
        ctypes.c_size_t,
        ctypes.c_int,
        ctypes.c_int,
        ctypes.c_int,
        ctypes.c_long,
    ]
    libc.munmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
    prot_rw, map_private_anonymous, map_32bit = 0x3, 0x22, 0x40
    addr = libc.mmap(None, 4096, prot_rw, map_private_anonymous | map_32bit, -1, 0)
    if addr in (None, ctypes.c_void_p(-1).value) or addr >= 1 << 32:
        pytest.skip("no memory below 4 GiB")
    yield addr
    libc.munmap(addr, 4096)


def test_a_caller_that_is_no_module_gets_the_current_argument_lists(low_page):
    # ctypes is no module of either generation: every export reads the current form, also with
    # output addresses below 4 GiB that a 32-bit length could equal.
    eng = Engine("VdrWin32")
    eng.reset()
    lib, P, Int, F = eng.lib, ctypes.POINTER, ctypes.c_int, ctypes.c_float
    nbval = Int.from_address(low_page)
    date = (ctypes.c_char * 26).from_address(low_page + 64)
    tim, val = (F * 25).from_address(low_page + 128), (F * 25).from_address(low_page + 256)
    mode, fval = Int.from_address(low_page + 384), F.from_address(low_page + 388)

    assert lib.cGetDateref(ctypes.byref(Int(26)), date) == 19
    assert date.raw == pad(b"2025-01-01 00:00:00", 26)
    assert lib.NBTSDemand(b"DOM", ctypes.byref(nbval), 3) == 0 and nbval.value == 25
    nbval.value = 0
    assert lib.NBTSDevice(b"PU1", b"Q", ctypes.byref(nbval), 3, 1) == 0 and nbval.value == 25
    lib.TSDevice.argtypes = [ctypes.c_char_p] * 2 + [P(Int), P(F), P(F), P(F), P(Int), Int, Int]
    assert (
        lib.TSDevice(
            b"PU1",
            b"Q   ",
            ctypes.byref(Int(25)),
            ctypes.byref(F(0.0)),
            tim,
            val,
            ctypes.byref(mode),
            3,
            4,
        )
        == 25
    )
    assert (tim[6], val[5], val[6], mode.value) == (6.0, 0.0, 4.25, 2)
    assert (
        lib.GetIndCal(
            ctypes.byref(Int(0)),
            b"N2",
            ctypes.byref(Int(1)),
            ctypes.byref(fval),
            ctypes.byref(mode),
            2,
        )
        == 0
    )
    assert (fval.value, mode.value) == (0.5, 1)
    assert [c[0] for c in eng.calls()] == [
        "cGetDateref",
        "NBTSDemand",
        "NBTSDevice",
        "TSDevice",
        "GetIndCal",
    ]


# ---- the journal ------------------------------------------------------------------------------


def test_the_journal_keeps_the_newest_records_within_its_budget(m, eng):
    bufres = np.arange(1, 1001, dtype=np.int32)  # 4000 bytes kept per call
    assert eng.journal_budget(20000) == 64 << 20
    for _ in range(10):
        m.stat_duration(0, "P", ">", 36.0, bufres)
    assert 4 * 4000 < eng.journal_size() <= 20000
    calls = eng.calls(clear=False)
    assert 4 <= len(calls) < 10
    assert all(
        c == ("cDuree_Cumulee", c[1]) and c[1][5].values == tuple(range(1, 1001)) for c in calls
    )
    eng.journal_budget(1000)  # a smaller budget drops the oldest records at once
    assert eng.journal_size() == 0 and eng.calls() == []
    m.stat_duration(0, "P", ">", 36.0, bufres)  # a record larger than the budget is not kept
    m.nbobjects(0)
    assert eng.calls() == [("GetNbObjects", (0,))]
    eng.reset()  # restores the budget
    assert eng.journal_budget(1 << 20) == 64 << 20


def test_recording_off_keeps_nothing_and_scripts_still_answer(m, eng):
    eng.record(False)
    eng.script("GetNbObjects", ret=11)
    assert m.nbobjects(0) == 11
    assert m.nbobjects(0) == 4
    assert eng.journal_size() == 0 and eng.calls() == []


# ---- memory: flat by default, safe when exhausted ---------------------------------------------


def run_child(code, *args):
    env = dict(
        os.environ,
        PYTHONPATH=os.pathsep.join(
            [os.path.dirname(os.path.dirname(STANDIN_DIR)), os.path.dirname(__file__)]
        ),
    )
    return subprocess.run(
        [sys.executable, "-c", code] + list(args),
        capture_output=True,
        text=True,
        env=env,
        timeout=300,
    )


FLAT = r"""
import os, numpy as np
import pykel._pykelqor as m
from standin import Engine

def resident():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")

def growth(calls):
    before = resident()
    for _ in range(calls):
        m.stat_duration(0, "P", 1, 36.0, bufres)
    return resident() - before

bufres = np.arange(1, 10001, dtype=np.int32)
growth(100)
eng = Engine("Kelvora_QOR")
print(growth(2000), eng.journal_size())  # the engine as a user's script loads it
eng.reset()
eng.journal_budget(4 << 20)
growth(500)
print(growth(2000), eng.journal_size())
"""


@pytest.mark.skipif(SANITIZED, reason="the sanitizer's allocator keeps released memory")
def test_the_default_engine_runs_in_flat_memory():
    out = run_child(FLAT)
    assert out.returncode == 0, out.stderr
    default_growth, unrecorded, recorded_growth, journal = (int(x) for x in out.stdout.split())
    assert default_growth < 1 << 20 and unrecorded == 0  # 40 KiB a call if each were kept
    assert recorded_growth < 1 << 20 and 3 << 20 < journal <= 4 << 20


JOURNAL_READ = r"""
import ctypes, json, numpy as np
import pykel._pykelqor as m
from helpers import OPEN
from standin import Arr, Engine

libc = ctypes.CDLL(None)
if hasattr(libc, "__sanitizer_get_current_allocated_bytes"):  # the sanitizer's heap
    in_use = libc.__sanitizer_get_current_allocated_bytes
    in_use.restype = ctypes.c_size_t
else:

    class Mallinfo2(ctypes.Structure):
        _fields_ = [(f, ctypes.c_size_t) for f in (
            "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
            "fordblks", "keepcost")]

    libc.mallinfo2.restype = Mallinfo2

    def in_use():  # the C heap's bytes in use: in its arenas and mapped on their own
        info = libc.mallinfo2()
        return info.uordblks + info.hblkhd

eng = Engine("Kelvora_QOR")
eng.reset()
m.pykelqor.vers_keldll = OPEN
n = 1 << 20  # 4 MiB of float32 per array, two arrays a call
values = [np.arange(k, n + k, dtype=np.float32) for k in range(7)]  # each call its own
arrays = [(values[k], values[k - 1] / -8) for k in range(1, 7)]
m.setdensity(arrays[0][0][:4], arrays[0][1][:4])
eng.calls()
before = in_use()
for tval, dval in arrays:
    m.setdensity(tval, dval)
first, second = eng.calls(), eng.calls()
arr = lambda a: Arr(a.ctypes.data, tuple(a.tolist()))
want = [("cSetDensity", (n, arr(t), arr(d))) for t, d in arrays]
right = first == want and second == []
first = want = None
print(json.dumps([right, in_use() - before]))
"""


def test_a_journal_read_leaves_no_memory_held():
    # The text of 6 records of 8 MiB each is 96 MiB of hex: once read, none of it stays.
    out = run_child(JOURNAL_READ)
    assert out.returncode == 0, out.stderr
    right, held = json.loads(out.stdout)
    assert right
    assert held < 1 << 20


EXHAUSTED = r"""
import ctypes, os, resource, sys
from ctypes import POINTER, byref, c_char_p, c_float, c_int

lib = ctypes.CDLL(sys.argv[1])
mode = sys.argv[2]
if mode != "default":
    lib.standin_reset()  # records from now on
if mode == "scripted":
    lib.standin_script(b"GetNbObjects", b"ret=i:11;0=i:-3")
lib.NodeValbyID.restype = c_float
lib.NodeValbyID.argtypes = [c_char_p, c_char_p, c_int, c_int]
lib.GetIdElem.argtypes = [POINTER(c_int), POINTER(c_int), c_char_p, c_int]
lib.cGetAll.argtypes = [POINTER(c_int), c_char_p, POINTER(c_int), POINTER(c_float), c_int]
lib.NBTSDemand.argtypes = [c_char_p, POINTER(c_int), c_int]
lib.GetNextSimErrDevice.argtypes = [c_char_p, POINTER(c_int), POINTER(c_int), c_int]
lib.standin_journal.restype = ctypes.c_void_p
lib.standin_journal_free.argtypes = [ctypes.c_void_p]
calls = (lib.NodeValbyID, lib.GetIdElem, lib.cGetAll, lib.GetNbObjects, lib.NBTSDemand,
         lib.cGetDateref, lib.GetNbSimErrDevice, lib.GetNextSimErrDevice)
typelt, num, nbval, count, width = c_int(0), c_int(1), c_int(4), c_int(0), c_int(26)
sid, date, vect = ctypes.create_string_buffer(48), ctypes.create_string_buffer(26), (c_float * 4)()
nbelt, item, kind, lnitem = c_int(0), ctypes.create_string_buffer(4), c_int(0), c_int(0)
results = [None] * 10
libc = ctypes.CDLL(None)
libc.malloc.restype = ctypes.c_void_p
malloc = libc.malloc

# A reserve for Python's own small objects: blocks of each size Python takes from its own
# allocator rather than the C heap (bytes objects of 48 to 512 bytes, 32-byte ints, 16-byte
# list items), each made beside one that stays. Given back once the address space is full,
# they serve the few objects the calls below make, on any interpreter, and none of them goes
# back to the C heap (the blocks that stay keep their pools in use).
reserve, kept = [], []
for n in range(32):
    for k in range(15, 480, 16):
        reserve.append(bytes(k))
        kept.append(bytes(k))
    reserve += [n + 1000, [n]]
    kept += [n + 1000, [n]]
with open("/proc/self/statm") as f:
    vm = int(f.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
resource.setrlimit(resource.RLIMIT_AS, (vm + (32 << 20), resource.RLIM_INFINITY))

# Fill the address space with large, then middle-sized blocks; give the reserve back to
# Python; then take what the C heap has left. Until the reserve is back, nothing here makes an
# object but the blocks and the tuples that hold them (every name is bound beforehand).
hog = size = None
for size in (1 << 20, 1 << 12):
    try:
        while True:
            hog = (hog, bytearray(size))
    except MemoryError:
        pass
reserve = None
for size in (8, 16, 24, 32, 48, 64, 96, 128, 256, 512, 1024, 4096):
    while malloc(size):
        pass
results[0] = malloc(16)
results[1] = calls[0](b"N1", b"P", 2, 1)
results[2] = calls[1](byref(typelt), byref(num), sid, 48)
results[3] = calls[2](byref(typelt), b"P", byref(nbval), vect, 1)
results[4] = calls[3](byref(typelt))
results[5] = calls[4](b"DOM", byref(count), 3)
results[6] = calls[5](byref(width), date)
results[7] = calls[6](byref(nbelt))  # a walk: its state is under a lock
results[8] = calls[7](item, byref(kind), byref(lnitem), 4)
hog = None
results[9] = typelt.value
calls[3](byref(num))  # recorded again, where recording is on
text = lib.standin_journal(1)
journal = ctypes.string_at(text)
lib.standin_journal_free(text)
print(repr((results, sid.raw[:3], vect[0], count.value, date.raw[:10], item.raw, journal)))
"""


@pytest.mark.skipif(SANITIZED, reason="the sanitizer's allocator reserves the address space")
@pytest.mark.parametrize("mode", ["default", "recording", "scripted"])
def test_the_exports_answer_with_the_c_heap_exhausted(mode):
    out = run_child(EXHAUSTED, os.path.join(STANDIN_DIR, "libKelvora_QOR.so"), mode)
    assert out.returncode == 0, out.stderr
    results, sid, getall, count, date, item, journal = eval(out.stdout)
    assert results[0] is None  # the C heap was exhausted indeed
    scripted = mode == "scripted"
    assert results[1:] == [40.0, 2, 0, 11 if scripted else 4, 0, 19, 0, 0, -3 if scripted else 0]
    assert (sid, getall, count, date, item) == (b"N1 ", f32(36.3), 25, b"2025-01-01", b"P2  ")
    # A record that could not be kept is given up, whole; recording goes on afterwards.
    names = [r["fn"] for r in json.loads(journal)]
    if mode == "default":
        assert names == []
    else:
        assert set(names) <= {
            "NodeValbyID",
            "GetIdElem",
            "cGetAll",
            "GetNbObjects",
            "NBTSDemand",
            "cGetDateref",
            "GetNbSimErrDevice",
            "GetNextSimErrDevice",
        }
        [last] = json.loads(journal)[-1]["args"]
        assert names[-1] == "GetNbObjects" and last[0] == "i" and last[2:] == [1, "01000000"]


# ---- the demonstration network ----------------------------------------------------------------
# What the engine answers when no test scripted a call, through the reference build.

DEMO = [
    # elements, identifiers, coordinates and attributes
    ("nbobjects", (0,), 4),
    ("nbobjects", (1,), 3),
    ("nbobjects", (2,), 1),
    ("getid", (0, 2), (pad(b"N2", 48), 2)),
    ("getid", (2, 1), (pad(b"T1", 48), 2)),
    ("getid", (0, 9), (B48, 0)),
    ("geteltindex", (1, "P3"), 3),
    ("nodexyz", ("N3",), (120.0, 90.0, 8.25, 0.0)),
    ("nodexyz", ("N4  ",), (240.0, 90.0, 7.0, 0.0)),
    ("nodeattr", ("N2", "P"), 40.0),
    ("nnodeattr", (2, "P"), 40.0),
    ("nodeattr", ("N1", "Z"), 12.5),
    ("nodeattr", ("N9", "P"), 0.0),
    ("rsvattr", ("T1", "HH"), 60.0),
    ("ntankattr", (1, "HH"), 60.0),
    ("branchattr", ("P1", "Q"), 4.25),
    ("nlinkattr", (1, "Q"), 4.25),
    ("strattr", (1, "P2", "FROM"), (pad(b"N2", 48), 2)),
    ("nstrattr", (2, 1, "TYPE"), (pad(b"TANK", 48), 4)),
    ("symmetric_node", ("N2",), (pad(b"N3", 18), 2)),
    ("symmetric_node", ("NX",), (B18, 0)),
    ("distlink", ("P2", 150.0, 45.0), (30.0, 45.0, 45.0)),
    ("distlink", ("PX", 0.0, 0.0), (-1.0, -1.0, -1.0)),
    ("shearstr", ("P1", -2.0), (10.0, 10.0)),
    # selections and link geometry
    ("getselectlen", ("NODES",), (4, 0)),
    ("getselectlen", ("NOPE",), (0, 0)),
    ("branchxylen", ("P1",), 3),
    ("branchxylen", ("P2",), 2),
    ("branchxylen", ("P3",), 4),
    ("branchxylen", ("PX",), 0),
    ("bbox", ("P3",), (120.0, 240.0, 90.0, 100.0, 0)),
    ("extrnodes", (2,), (2, 3)),
    # a day of hourly results
    ("simulh", (), 0),
    ("tslen", (), 25),
    ("tsinterv", (), (0.0, 24.0, 25)),
    ("wqtsinfo", (0,), (25, 24.0)),
    ("mslen", (0, "N1", "P"), 13),
    ("hstepcount", (), 25),
    ("demand_tslen", ("DOM",), 25),
    ("demandcz_tslen", ("DOM", "Z1"), 25),
    ("device_tslen", ("PU1",), 25),
    ("refdate", (), (pad(b"2025-01-01 00:00:00", 26), 19)),
    ("demand_pressure", (), (1, 2, 0.5, 5.0, 20.0, 1, 0, pad(b"WAGNER", 16))),
    ("code_pressure", (b"DOMESTIC",), 1),
    ("code_pressure", ("INDUSTRY",), 0),
    ("code_pressure", (b"OTHER",), -1),
    ("wqcompmaxcount", (), 2),
]


@pytest.mark.parametrize("routine, args, answer", DEMO, ids=["%s%r" % (r, a) for r, a, _ in DEMO])
def test_demonstration_network_answers(m, eng, routine, args, answer):
    m.pykelqor.vers_keldll = OPEN
    assert getattr(m, routine)(*args) == answer


def test_demonstration_arrays(m, eng):
    assert m.getselectlen("NODES") == (4, 0)
    assert m.getselect(6).tolist() == [1, 2, 3, 4, 0, 0]
    xb, yb, zb, vb, nbpts = m.branchxyzv("P3", "Q", 6)
    assert nbpts == 4
    assert xb.tolist() == [120.0, 160.0, 200.0, 240.0, 0.0, 0.0]
    assert yb.tolist() == [90.0, 100.0, 100.0, 90.0, 0.0, 0.0]
    assert zb[0] == 8.25 and zb[3] == 7.0 and zb[4] == 0.0
    assert vb.tolist() == [0.75] * 4 + [0.0] * 2
    assert m.branchxyzv("P1", "Q", 2)[4] == 2  # never more points than the room given


def test_demonstration_day_of_results(m, eng):
    vec_tim, vec_val, vec_len = m.ts(0, "N2", "P", 30)
    assert vec_len == 25 and vec_tim[24] == 24.0 and vec_tim[25:].tolist() == [0.0] * 5
    assert 35.0 < vec_val[:25].min() < vec_val[:25].max() < 45.0
    vec_tim, vec_val, vec_len = m.ts(1, "P1", "Q", 5, 6.0)
    assert vec_len == 5 and vec_tim.tolist() == [0.0, 6.0, 12.0, 18.0, 24.0]
    assert m.ms(0, "N1", "P", 13)[0][-1] == 24.0
    vec_tim, vec_val, vec_len, mode = m.demand_ts("DOM", 25)
    assert vec_len == 25 and vec_val[8] == f32(np.float32(150.0) * np.float32(0.01))
    vec_tim, vec_val, vec_len, mode = m.device_ts("PU1", 25, sattr="STAT")
    assert vec_val[5] == 0.0 and vec_val[6] == 1.0 and (vec_len, mode) == (25, 2)


def test_demonstration_result_blocks(m, eng):
    assert m.hresults_block_xtra() == (0, 0.0)  # no block chosen yet: nothing written
    assert m.hresults_block(2, False) == 0  # the engine's block 3
    assert m.hresults_block_xtra() == (900, 1.25)
    assert m.hresults_block(3, True) == 1  # no block 4
    assert m.hresults_block_xtra() == (0, 0.0)
    m.hresults_block(0, 0)
    eng.reset()
    assert m.hresults_block_xtra() == (0, 0.0)


def test_demonstration_controls(m, eng):
    assert m.control_init(b"REGUL") == 2
    assert m.control_idx(2) == (pad(b"N3", 48), 0, pad(b"P2", 48), 2, 2, 0, 12.5, 2, 3)
    tranche, lnt, bactive, nbstat, vstart, vstop = m.control_data(4)
    assert (tranche, lnt, bactive, nbstat) == (pad(b"PRESSURE_N3", 18), 11, 1, 3)
    assert (vstart.tolist(), vstop.tolist()) == ([20.0, 35.0, 50.0, 0.0], [30.0, 45.0, 60.0, 0.0])
    assert m.control_init(b"") == 3  # every category
    eng.reset()  # no control chosen any more
    assert m.control_data(1)[:4] == (B18, 0, 0, 0)


def test_demonstration_control_entities(m, eng):
    assert m.control_entity_init() == 2
    assert m.control_entity_idx(1) == (pad(b"STATION_A", 18), 9, 2, 2, 3)
    assert m.control_entity_desc(2) == (pad(b"PUMP 1 ON", 80), 9)
    kid_apps, combis = m.control_entity_data(3, 3, 2)
    assert kid_apps.tolist() == [1, 3, 0]
    assert combis.tolist() == [[0.0, 0.0], [1.0, 0.0], [1.0, 1.0]]
    kid_apps, combis = m.control_entity_data(1, 2, 1)  # no more than the capacities
    assert (kid_apps.tolist(), combis.tolist()) == ([1], [[0.0], [1.0]])
    eng.reset()
    assert m.control_entity_desc(1) == (B80, 0)


def test_demonstration_water_quality_walk(m, eng):
    assert m.wqdatainit(b"N2") == 25
    iret, nvec, tvec, cvec, snode, scode, attr, lnod, lcod = m.wqdata(3)
    assert (iret, nvec, snode, scode, attr, lnod, lcod) == (
        0,
        25,
        pad(b"N2", 18),
        pad(b"CHLORINE", 18),
        b"CL",
        2,
        8,
    )
    assert tvec.tolist() == [0.0, 1.0, 2.0]
    assert cvec.tolist() == pytest.approx([0.45, 0.448, 0.446], abs=1e-6)
    assert m.wqdata(2)[4:7] == (pad(b"N2", 18), pad(b"AGE", 18), b"AG")
    assert m.wqdata(2)[0] == -1  # no component left
    assert m.wqdatainit(b"N9") == 0  # unknown node: the engine answers -1
    eng.reset()
    assert m.wqdata(1)[0] == -1


def test_demonstration_vectors(m, eng):
    assert m.linkattr_arrcount(b"P1", b"XY") == 3
    vx, vy, nbval = m.linkattr_arr(4)
    assert (vx.tolist(), vy.tolist(), nbval) == ([0.0, 60.0, 120.0, 0.0], [0.0, 5.0, 0.0, 0.0], 3)
    assert m.tankattr_arrcount(b"T1", b"CURVE") == 5
    vx, vy, nbval = m.tankattr_arr(2)
    assert (vx.tolist(), vy.tolist(), nbval) == ([0.0, 1.0], [0.0, 75.0], 5)
    assert m.linkattr_arrcount(b"P1", b"Q") == 0
    eng.reset()
    assert m.tankattr_arr(1)[2] == 0


def test_demonstration_tables_and_unstable_elements(m, eng):
    assert m.tablecount(b"CURVES", 0) == 3
    assert [m.nexttableentry() for _ in range(4)] == [
        (pad(b"PUMP1", 18), 3, 5),
        (pad(b"VALVE_LOSS", 18), 2, 10),
        (pad(b"T1_VOLUME", 18), 3, 9),
        (B18, 0, 0),  # past the end the engine writes nothing
    ]
    assert m.tablevalcount(b"PATTERNS") == (2, 4)
    item, ncount, lnitem, values = m.nexttablevalentry(3)
    assert (item, ncount, lnitem) == (pad(b"DOMESTIC", 18), 24, 8)
    assert values.tolist() == [f32(0.6), f32(0.8), f32(1.4)]  # no more than the capacity
    assert m.unstablecount() == 3
    assert m.nextunstableentry() == (pad(b"P2", 18), 1, 2)
    assert m.nextunstableentry() == (pad(b"N3", 18), 0, 2)
    eng.reset()  # rewinds every walk: nothing is chosen any more
    assert m.nexttableentry() == (B18, 0, 0)
    assert m.nexttablevalentry(1)[:3] == (B18, 0, 0)
    assert m.nextunstableentry() == (B18, 0, 0)


# ---- scripted answers are checked against the call ----------------------------------------------
# A script names arguments by position and gives each value a type; a typo must not write over
# the caller's memory. What cannot be read is refused when the script is queued; a write that
# does not fit the argument it names (known only at the call: two-form entry points have two
# argument lists) is not made and counted, and the conftest fails the test that scripted it.

UNREADABLE = [
    "nbval=i:7",  # a key that is no argument position
    "-1=i:7",
    "16=i:7",
    " 1=i:7",
    "1 =i:7",
    "1x=i:7",
    "1=x:7",  # an unknown type
    "1=i:seven",  # values that are not of the type
    "1=i:",
    "1=i:7.5",
    "1=i:4294967296",
    "1=h:70000",
    "1=b:-129",
    "1=f:1.0x",
    "1=s:abc",
    "1=s:zz",
    "1=F:1,,2",
    "1=I:1,x",
    "ret=s:00",  # a result is a scalar, given once
    "ret=I:1",
    "ret=i:1;ret=i:2",
    "1=i:7;",
]


@pytest.mark.parametrize("spec", UNREADABLE)
def test_a_script_it_cannot_read_is_refused_and_nothing_queued(m, eng, spec):
    assert eng.lib.standin_script(b"NBTSDemand", spec.encode()) != 0
    m.pykelqor.vers_keldll = OPEN
    assert m.demand_tslen("DOM") == 25  # the demonstration network's answer: nothing queued


P, INT, FLT = ctypes.c_void_p, ctypes.c_int, ctypes.c_float
# How each entry point is called through ctypes (which reads the current argument lists):
# result type, argument types, and the arguments, every address `at(offset)` in one block.
ENTRIES = {
    # NBTSDemand(scode[3], &nbval, 3)
    "NBTSDemand": (INT, [P, P, INT], lambda at: [at(0), at(16), 3]),
    # TSDevice(sid[3], sattr[4], &nbval, &interval, vec_tim[4], vec_val[4], &mode, 3, 4)
    "TSDevice": (
        INT,
        [P, P, P, P, P, P, P, INT, INT],
        lambda at: [at(0), at(8), at(16), at(24), at(32), at(64), at(96), 3, 4],
    ),
    # cSetDensity(&nbval, tval[4], dval[4]): two input arrays
    "cSetDensity": (INT, [P, P, P], lambda at: [at(16), at(32), at(64)]),
    "GetNbObjects": (INT, [P], lambda at: [at(16)]),
    "NodeValbyID": (FLT, [P, P, INT, INT], lambda at: [at(0), at(8), 2, 1]),
    "VBOpenVandrel": (INT, [], lambda at: []),
}


def scripted_call(eng, entry, spec):
    """Calls `entry` as scripted by `spec` with its arguments in a block of 0xa5 bytes (the
    count at 16 is 4, the interval at 24 is 0.0); returns (result, the block before, after)."""
    block = (ctypes.c_ubyte * 128)(*[0xA5] * 128)
    struct.pack_into("<if", block, 16, 4, 0.0)
    before = bytes(block)
    restype, argtypes, args = ENTRIES[entry]
    fn = ctypes.CFUNCTYPE(restype, *argtypes)((entry, eng.lib))
    assert eng.lib.standin_script(entry.encode(), spec.encode()) == 0
    result = fn(*args(lambda offset: ctypes.addressof(block) + offset))
    return result, before, bytes(block)


DOES_NOT_FIT = [
    ("NBTSDemand", "1=d:1.0", "a double into the 32-bit count"),
    ("NBTSDemand", "1=h:1", "a 16-bit integer into the 32-bit count"),
    ("NBTSDemand", "0=i:7", "an integer into the 3-character string"),
    ("NBTSDemand", "1=s:41424344", "a string into the count"),
    ("NBTSDemand", "2=i:7", "into the string's length"),
    ("NBTSDemand", "3=i:7", "past the last argument"),
    ("TSDevice", "4=D:1,2,3,4", "doubles into a float array"),
    ("TSDevice", "5=I:1,2", "integers into a float array"),
    ("TSDevice", "4=f:1.0", "a scalar into an array"),
    ("TSDevice", "3=F:1.0", "an array into a scalar"),
    ("cSetDensity", "1=F:1,2", "into an input array"),
    ("VBOpenVandrel", "0=i:1", "into an entry point that writes nothing"),
    ("GetNbObjects", "ret=f:1.5", "a real result for an integer one"),
    ("NodeValbyID", "ret=i:3", "an integer result for a real one"),
]


@pytest.mark.parametrize(
    "entry, spec", [c[:2] for c in DOES_NOT_FIT], ids=[c[2] for c in DOES_NOT_FIT]
)
def test_a_scripted_value_that_does_not_fit_the_call_is_refused(eng, entry, spec):
    result, before, after = scripted_call(eng, entry, spec)
    assert after == before  # nothing written, in the argument or next to it
    count, first = eng.refused()
    assert count == 1 and first.startswith(entry + ": ")
    assert eng.refused() == (0, "")  # read and cleared


def test_scripted_values_that_fit_are_written_within_the_argument(eng):
    # Arrays and strings are clipped to their capacity and width; scalars of their own type.
    result, before, after = scripted_call(eng, "TSDevice", "ret=i:6;4=F:1,2,3,4,5,6;6=i:-2")
    want = bytearray(before)
    want[32:48] = struct.pack("<4f", 1, 2, 3, 4)
    want[96:100] = struct.pack("<i", -2)
    assert (result, after) == (6, bytes(want))
    result, before, after = scripted_call(eng, "NBTSDemand", "0=s:41424344;1=i:-3")
    want = bytearray(before)
    want[0:3], want[16:20] = b"ABC", struct.pack("<i", -3)
    assert (result, after) == (0, bytes(want))
    result, _, _ = scripted_call(eng, "NodeValbyID", "ret=f:2.5")
    assert result == 2.5 and eng.refused() == (0, "")


REFUSED_IN_A_TEST = r"""
import ctypes

def test_a_typo(eng):
    eng.script("GetNbObjects", a3=5)  # GetNbObjects has one argument
    eng.lib.GetNbObjects(ctypes.byref(ctypes.c_int(0)))

def test_a_fitting_script(eng):
    eng.script("GetNbObjects", a0=5)
    typelt = ctypes.c_int(0)
    eng.lib.GetNbObjects(ctypes.byref(typelt))
    assert typelt.value == 5
"""


def test_the_test_that_scripted_a_refused_value_fails(pytester):
    # The session runs in a directory of its own, with this directory's conftest and package.
    tests, package = os.path.dirname(__file__), os.path.dirname(os.path.dirname(STANDIN_DIR))
    pytester.makeconftest(
        "import sys\nsys.path[:0] = [%r, %r]\nexec(open(%r).read())"
        % (tests, package, os.path.join(tests, "conftest.py"))
    )
    pytester.makepyfile(REFUSED_IN_A_TEST)
    result = pytester.runpytest_subprocess("-p", "no:cacheprovider")
    result.assert_outcomes(passed=1, failed=1)
    result.stdout.fnmatch_lines(
        [
            "*_ test_a_typo _*",
            "1 scripted value(s) refused by the stand-in, first: "
            "GetNbObjects: a scripted 'i' write into argument 3 of 1",
        ]
    )


# ---- recording from several threads -----------------------------------------------------------
# ctypes releases the interpreter's lock: its callers reach the engine from several threads at
# once. Every call is recorded once, every queued answer is given to one call, and the journal
# can be read meanwhile. Run in a child process: a fault here would end the interpreter.

THREADS = r"""
import collections, ctypes, json, sys, threading
from standin import Engine

eng = Engine("Kelvora_QOR")
lib = eng.lib
eng.reset()
lib.GetNbObjects(ctypes.byref(ctypes.c_int(0)))
cost = eng.journal_size()  # what the record of one call costs
eng.calls()
THREADS, CALLS, SCRIPTED = 8, 4000, 2000
answers = [[] for _ in range(THREADS)]
callers_done = threading.Event()
errors = []

def caller(t):
    typelt = ctypes.c_int(t)
    for _ in range(CALLS):
        answers[t].append(lib.GetNbObjects(ctypes.byref(typelt)))

def scripter():
    for k in range(SCRIPTED):
        if lib.standin_script(b"GetNbObjects", b"ret=i:%d" % (1000 + k)) != 0:
            errors.append("script %d refused" % k)

def reader():
    while not callers_done.wait(0.02):
        eng.calls(clear=False)

def guarded(f, *args):
    try:
        f(*args)
    except Exception as e:
        errors.append(repr(e))

callers = [threading.Thread(target=guarded, args=(caller, t)) for t in range(THREADS)]
others = [threading.Thread(target=guarded, args=(f,)) for f in (scripter, reader)]
for th in callers + others:
    th.start()
for th in callers:
    th.join()
callers_done.set()
for th in others:
    th.join()
recorded = collections.Counter(args[0] for _, args in eng.calls(clear=False))
size = eng.journal_size()
eng.calls()
scripted = [a for a in sum(answers, []) if a >= 1000]
left = 0
while lib.GetNbObjects(ctypes.byref(ctypes.c_int(0))) >= 1000:  # answers queued too late
    left += 1
print(json.dumps([errors, dict(recorded), size, cost, sorted(scripted), left]))
"""


def test_recording_keeps_every_call_of_concurrent_callers():
    out = run_child(THREADS)
    assert out.returncode == 0, out.stderr
    errors, recorded, size, cost, scripted, left = json.loads(out.stdout)
    assert errors == []
    assert recorded == {str(t): 4000 for t in range(8)}
    assert size == 32000 * cost
    # Each queued answer went to exactly one call.
    assert len(scripted) + left == 2000 and len(set(scripted)) == len(scripted)
    assert all(1000 <= a < 3000 for a in scripted)


BIG_RECORD = r"""
import json, resource, numpy as np
import pykel._pykelqor as m
from standin import Engine

def peak():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss << 10

eng = Engine("Kelvora_QOR")
eng.reset()
eng.journal_budget(1 << 20)
m.pykelqor.vers_keldll = 20250101
small = np.ones(4, np.float32)
tval, dval = np.ones(25 << 20, np.float32), np.ones(25 << 20, np.float32)  # 100 MiB each
m.setdensity(small, dval=small)
before = peak()
m.setdensity(tval, dval=dval)
grown = peak() - before
m.setdensity(small, dval=small)
size = eng.journal_size()
print(json.dumps([grown, [len(args[1].values) for _, args in eng.calls()], size]))
"""


@pytest.mark.skipif(SANITIZED, reason="the sanitizer's allocator keeps released memory")
def test_a_record_larger_than_the_budget_is_never_copied():
    out = run_child(BIG_RECORD)
    assert out.returncode == 0, out.stderr
    grown, lengths, size = json.loads(out.stdout)
    assert grown < 16 << 20  # 200 MiB if the arrays were copied
    assert lengths == [4, 4]  # the calls that fit are recorded, before and after
    assert 0 < size <= 1 << 20


# ---- the default engine's cost ------------------------------------------------------------------
# With recording off, a call pays for the answer it writes, not for the capacity of its output
# arrays (the sanitizer build touches all of it, to catch an array smaller than declared).


def best(f, repeats=15):
    """The shortest of `repeats` runs of f, in seconds."""
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        f()
        times.append(time.perf_counter() - start)
    return min(times)


@pytest.mark.skipif(SANITIZED, reason="the sanitizer build touches every output array")
def test_an_unrecorded_call_does_not_touch_the_output_capacity_it_does_not_fill(eng):
    # TSDevice called directly with arrays made once: V1 has no series, the answer writes
    # nothing whatever the capacity. Touching 2 x 4 MB would take milliseconds.
    eng.record(False)
    n = 10**6
    tim, val = (ctypes.c_float * n)(), (ctypes.c_float * n)()
    mode, interval = ctypes.c_int(0), ctypes.c_float(0.0)
    restype, argtypes, _ = ENTRIES["TSDevice"]
    fn = ctypes.CFUNCTYPE(restype, *argtypes)(("TSDevice", eng.lib))
    at = ctypes.addressof

    def call(capacity):
        nbval = ctypes.c_int(capacity)
        fn(b"V1", b"Q   ", at(nbval), at(interval), at(tim), at(val), at(mode), 2, 4)

    small, large = best(lambda: call(1000)), best(lambda: call(n))
    assert large < 2 * small + 50e-6


# ---- the demonstration network's walks from several threads --------------------------------
# The walks keep their cursors in the engine, one state for the process as in the real engine:
# callers in several threads may see each other's advances, but each call must act on one state
# as it stands, and give an answer a single caller could get. Run in a child process: a fault
# here would end the interpreter. The wide string buffers make the engine write for a while
# between reading the walk's state and answering from it.

WALKS = r"""
import ctypes, itertools, json, random, struct, sys, threading

lib = ctypes.CDLL(sys.argv[1])
THREADS, ROUNDS = 8, int(sys.argv[2])
P, INT = ctypes.c_void_p, ctypes.c_int
WIDE, HEAD = 1 << 18, 64  # a wide string buffer, and what of it is compared


class Prepared:
    # One call, its arguments made anew before each call: an int passes by value, bytes as a
    # string, ("i", v) and ("f", v) as a scalar holding v, "iN" "fN" "sN" (N defaults to 1)
    # as N values or characters of 0xa5, all in one block, each at an offset aligned to 8;
    # "S" is a wide buffer of its own.
    def __init__(self, name, *spec):
        parts = []
        for s in spec:
            if isinstance(s, bytes):
                part = s
            elif isinstance(s, tuple):
                part = struct.pack("<" + s[0], s[1])
            elif isinstance(s, str) and s != "S":
                part = b"\xa5" * (int(s[1:] or 1) * (1 if s[0] == "s" else 4))
            else:
                continue
            parts.append(part + b"\0" * (-len(part) % 8))
        self.template = b"".join(parts)
        self.block = (ctypes.c_char * len(self.template))()
        self.wide, self.args, at = [], [], ctypes.addressof(self.block)
        for s in spec:
            if isinstance(s, int):
                self.args.append(s)
            elif s == "S":
                self.wide.append((ctypes.c_char * WIDE)())
                self.args.append(ctypes.addressof(self.wide[-1]))
            else:
                self.args.append(at)
                at += len(parts.pop(0))
        types = [INT if isinstance(s, int) else P for s in spec]
        self.fn = ctypes.CFUNCTYPE(INT, *types)((name, lib))

    def __call__(self):
        # The result and the arguments passed by address as the call left them.
        self.block.raw = self.template
        for w in self.wide:
            ctypes.memset(w, 0xA5, HEAD)
        ret = self.fn(*self.args)
        return (ret, self.block.raw) + tuple(w.raw[:HEAD] for w in self.wide)


CONTROL = ["S", "i", "s8", "i", "i", "i", "f", "i", "i", WIDE, 8]
ENTITY = ["S", "i", "i", "i", "i", WIDE]
# Each walk: how many calls reach every one of its states, and the calls its callers make.
WALKS = {
    "controls": (3, {
        "init REGUL": ("GetControl_Init", b"REGUL ", "i", 6),
        "init all": ("GetControl_Init", b"  ", "i", 2),
        "init TIME": ("GetControl_Init", b"TIME", "i", 4),
        "control 1": ("GetControl", ("i", 1), *CONTROL),
        "control 2": ("GetControl", ("i", 2), *CONTROL),
        "control 3": ("GetControl", ("i", 3), *CONTROL),
        "data": ("GetControl_Data", ("i", 4), "S", "i", "i", "i", "f4", "f4", WIDE),
    }),
    "entities": (2, {
        "init": ("GetControlEntity_Init", "i"),
        "entity 1": ("GetControlEntity", ("i", 1), *ENTITY),
        "entity 2": ("GetControlEntity", ("i", 2), *ENTITY),
        "entity 3": ("GetControlEntity", ("i", 3), *ENTITY),
        "desc 1": ("GetControlEntity_Desc", ("i", 1), "s20", "i", 20),
        "desc 3": ("GetControlEntity_Desc", ("i", 3), "s20", "i", 20),
        "data": ("GetControlEntity_Data", ("i", 3), ("i", 3), ("i", 2), "i3", "f6"),
    }),
    "pairs": (4, {
        "N2": ("GetNbCsmPair", b"N2", "i", "i", 2),
        "N4": ("cGetNbCsmPair", b"N4", "i", 2),
        "N1": ("GetNbCsmPair", b"N1", "i", "i", 2),
        "next": ("GetNextCsmPair", "s4", "f", "i", 4),
        "cnext": ("cGetNextCsmPair", "s4", "f", "i", 4),
    }),
    "codes": (5, {
        "all": ("GetUsedCodes", ("i", 0), "i"),
        "used": ("GetUsedCodes", ("i", 1), "i"),
        "next": ("GetNextCodeCSMNodeCount", "s6", "f", "i", "i", 6),
    }),
    "table entries": (5, {
        "CURVES": ("GetNbTableEntry", b"CURVES", "i", "i", 6),
        "PATTERNS": ("GetNbTableEntry", b"PATTERNS", "i", "i", 8),
        "none": ("GetNbTableEntry", b"X", "i", "i", 1),
        "next": ("GetNextTableEntry", "s12", "i", "i", 12),
    }),
    "table values": (5, {
        "CURVES": ("GetNbTableValues", b"CURVES", "i", "i", 6),
        "PATTERNS": ("GetNbTableValues", b"PATTERNS", "i", "i", 8),
        "next": ("GetNextTableValues", ("i", 4), "s12", "i", "i", "f4", 12),
    }),
    "unstable": (5, {
        "count": ("GetNbSimErrDevice", "i"),
        "next": ("GetNextSimErrDevice", "s4", "i", "i", 4),
    }),
    "quality": (4, {
        "N2": ("GetWQDataInit", b"N2", "i", 2),
        "N4": ("GetWQDataInit", b"N4", "i", 2),
        "N9": ("GetWQDataInit", b"N9", "i", 2),
        "data": ("GetWQData", ("i", 25), "i", "f25", "f25", "S", "s10", "s2", "i", "i",
                 WIDE, 10, 2),
    }),
    "vectors": (2, {
        "P1": ("LinkVectLenByID", b"P1", b"XY", "i", 2, 2),
        "P3": ("LinkVectLenByID", b"P3", b"XY", "i", 2, 2),
        "P2 Q": ("LinkVectLenByID", b"P2", b"Q ", "i", 2, 2),
        "link": ("LinkVectByID", ("i", 5), "i", "f5", "f5"),
        "T1": ("TankVectLenByID", b"T1", b"CURVE", "i", 2, 5),
        "tank": ("TankVectByID", ("i", 5), "i", "f5", "f5"),
    }),
    "blocks": (2, {
        "1": ("Get_HResults_AtPos", ("i", 1), ("i", 0), "i"),
        "3": ("Get_HResults_AtPos", ("i", 3), ("i", 0), "i"),
        "4": ("Get_HResults_AtPos", ("i", 4), ("i", 0), "i"),
        "extra": ("Get_HResults_AtPos_Extra", "i", "f"),
    }),
    "selections": (2, {
        "PIPES": ("SelectLen", b"PIPES", "i", "i", 5),
        "NODES": ("cSelectLen", b"NODES", "i", "i", 5),
        "none": ("SelectLen", b"NOPE", "i", "i", 4),
        "members": ("Selection", ("i", 5), "i5"),
        "cmembers": ("cSelection", ("i", 5), "i5"),
    }),
    "calibration": (2, {
        "tight": ("cSetIndCal", ("f", 0.1), ("f", 0.2), ("f", 0.3)),
        "loose": ("cSetIndCal", ("f", 5.0), ("f", 6.0), ("f", 7.0)),
        "P2": ("cGetIndCal", ("i", 1), b"P2", "f", "i", 2),
        "batch": ("SetBatchMode", ("i", 1)),
    }),
}


def prepare():
    return {w: {k: Prepared(*c) for k, c in calls.items()} for w, (_, calls) in WALKS.items()}


def reset():
    lib.standin_reset()
    lib.standin_record(0)


# Every answer a single caller can get: the calls of each sequence of a walk's calls long enough
# to reach each of its states, from the start.
possible = {}
prepared = prepare()
for walk, (depth, calls) in WALKS.items():
    for seq in itertools.product(calls, repeat=depth):
        reset()
        for label in seq:
            possible.setdefault((walk, label), set()).add(prepared[walk][label]())

wrong, made, errors = [], [0] * THREADS, []


def walker(t):
    rng, names, mine = random.Random(t), list(WALKS), prepare()
    for r in range(ROUNDS):
        walk = names[(t + r) % len(names)]
        labels = list(WALKS[walk][1])
        for _ in range(WALKS[walk][0]):
            label = rng.choice(labels)
            answer = mine[walk][label]()
            made[t] += 1
            if answer not in possible[(walk, label)]:
                wrong.append([walk, label, repr(answer)])
        if rng.random() < 0.05:
            reset()


def guarded(t):
    try:
        walker(t)
    except Exception as e:
        errors.append(repr(e))


threads = [threading.Thread(target=guarded, args=(t,)) for t in range(THREADS)]
for th in threads:
    th.start()
for th in threads:
    th.join()
print(json.dumps([errors, len(wrong), wrong[:5], sum(made)]))
"""


def test_concurrent_walks_each_answer_as_a_single_caller_could():
    out = run_child(WALKS, os.path.join(STANDIN_DIR, "libKelvora_QOR.so"), "3000")
    assert out.returncode == 0, out.stderr
    errors, wrong, first, made = json.loads(out.stdout)
    assert errors == [] and (wrong, first) == (0, [])
    assert made == 8 * 250 * 41  # each thread went 250 times through the 12 walks' 41 calls
