"""Control of the stand-in engine from the tests: scripting its answers and reading the
journal of the calls it received, exactly as they arrived."""

import ctypes
import json
import os
import struct
from collections import namedtuple

import pykel

STANDIN_DIR = os.path.join(os.path.dirname(pykel.__file__), "standin")

# An output array as the engine received it: its address, capacity and element type.
Out = namedtuple("Out", "addr n elem")
# An input array: its address and the values it held.
Arr = namedtuple("Arr", "addr values")


def _decode(arg):
    kind = arg[0]
    if kind == "n":
        return arg[1]
    if kind == "o":
        return Out(arg[1], arg[2], arg[3])
    addr, data = arg[1], bytes.fromhex(arg[3])
    if addr == 0:
        return None
    if kind == "s":
        return data
    fmt = {"i": "i", "h": "h", "b": "b", "f": "f", "d": "d", "F": "f", "I": "i", "D": "d"}[kind]
    values = struct.unpack("<%d%s" % (len(data) // struct.calcsize(fmt), fmt), data)
    if kind in "FID":
        return Arr(addr, values)
    return values[0]


def _encode(kind, value):
    if kind == "s":
        return "s:" + bytes(value).hex()
    if kind in "fd":
        return "%s:%s" % (kind, float(value).hex())
    if kind in "FD":
        return "%s:%s" % (kind, ",".join(float(v).hex() for v in value))
    if kind == "I":
        return "I:" + ",".join(str(int(v)) for v in value)
    return "%s:%d" % (kind, value)


class Engine:
    """One stand-in engine library, as loaded by the modules that link it."""

    def __init__(self, name):
        self.path = os.path.join(STANDIN_DIR, "lib%s.so" % name)
        self.lib = ctypes.CDLL(self.path)
        # The journal's text is ours until given back: read by address, copied, then freed.
        self.lib.standin_journal.restype = ctypes.c_void_p
        self.lib.standin_journal.argtypes = [ctypes.c_int]
        self.lib.standin_journal_free.argtypes = [ctypes.c_void_p]
        self.lib.standin_script.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self.lib.standin_journal_size.restype = ctypes.c_longlong
        self.lib.standin_journal_budget.restype = ctypes.c_longlong
        self.lib.standin_journal_budget.argtypes = [ctypes.c_longlong]
        self.lib.standin_refused.restype = ctypes.c_longlong
        self.lib.standin_refused.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_int]

    def reset(self):
        """Drops the journal and the scripted answers, restores the journal's budget, turns
        recording on and rewinds the demonstration network's walks."""
        self.lib.standin_reset()

    def record(self, on):
        self.lib.standin_record(1 if on else 0)

    def journal_size(self):
        """The bytes the journal holds."""
        return self.lib.standin_journal_size()

    def journal_budget(self, nbytes):
        """Bounds the journal to `nbytes`, dropping its oldest records; returns the bound
        it replaces."""
        return self.lib.standin_journal_budget(nbytes)

    def script(self, entry, ret=None, **writes):
        """Queues the answer of the next call of `entry`: its return value (an int, or
        ("f", x) for a real result) and values written into output arguments, given as
        a<position>=value with bytes for strings and ints for 32-bit integers, or as
        (kind, value) with kind among i h b f d s F I D. A value must be of the argument's
        kind (F I D into output arrays of that element type); one that does not fit is not
        written and fails the test (conftest.py)."""
        items = []
        if ret is not None:
            items.append("ret=" + (_encode(*ret) if isinstance(ret, tuple) else "i:%d" % ret))
        for key, value in writes.items():
            if isinstance(value, tuple):
                kind, value = value
            elif isinstance(value, (bytes, bytearray)):
                kind = "s"
            else:
                kind = "i"
            items.append("%s=%s" % (key.lstrip("a"), _encode(kind, value)))
        assert self.lib.standin_script(entry.encode(), ";".join(items).encode()) == 0

    def refused(self, clear=True):
        """(count, first): the scripted values the engine refused to write since the last
        reading, because they did not fit the argument or the call, and the description of
        the first of them."""
        what = ctypes.create_string_buffer(256)
        n = self.lib.standin_refused(what, len(what), 1 if clear else 0)
        return n, what.value.decode()

    def calls(self, clear=True):
        """The calls received since the last reading: [(entry, (argument, ...)), ...]."""
        text = self.lib.standin_journal(1 if clear else 0)
        if not text:
            raise MemoryError("the stand-in engine had no memory for the journal's text")
        try:
            data = ctypes.string_at(text)
        finally:
            self.lib.standin_journal_free(text)
        records = json.loads(data)
        return [(r["fn"], tuple(_decode(a) for a in r["args"])) for r in records]
