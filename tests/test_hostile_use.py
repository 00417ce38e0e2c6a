"""Hostile but legal use of the modules: loading a module file twice, making constants
writeable, emptying the dictionary of the module-variable object, exhausting memory,
self-holding sequences on a small C stack, arguments that drop other arguments during the call.
Each must end in a result or a Python exception, never in a crash, and leave the modules
working."""

import gc
import importlib
import importlib.util
import json
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

from deliverables import DELIVERABLES
from sanitizer import SANITIZED

MODULES = [name for name, _, _ in DELIVERABLES] + ["_pykelutl"]


def run_python(code, timeout=120):
    """Runs `code` in a fresh interpreter with this test run's package path."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        timeout=timeout,
        env=env,
    )


def error_class(mod):
    """The module's exception class, as its routines raise it when no other error applies."""
    with pytest.raises(Exception) as e:
        if hasattr(mod, "setdensity"):
            mod.setdensity([1.0], [1.0], nbval=5)
        else:
            mod.dist_to_poly(0, 0, [0.0], [0.0, 1.0], nb=2)
    assert type(e.value).__name__ == "error"
    return type(e.value)


def works(mod):
    """A routine call of the module answers."""
    if hasattr(mod, "dist"):
        assert mod.dist(0, 0, 3, 4) == 5.0
    else:
        assert mod.nbobjects(0) >= 0
        mod.closevdr()


@pytest.mark.parametrize("name", MODULES)
def test_second_copy_of_a_module_file_leaves_the_first_working(name):
    first = importlib.import_module("pykel." + name)
    spec = importlib.util.spec_from_file_location("pykel_copy." + name, first.__file__)
    second = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(second)
    assert second is not first
    works(first)
    works(second)
    first_error, second_error = error_class(first), error_class(second)
    assert first_error is not second_error
    assert first_error.__module__ == second_error.__module__ == name
    assert (
        first.dist_to_poly is not second.dist_to_poly
        if name == "_pykelutl"
        else (first.closevdr is not second.closevdr)
    )
    if hasattr(first, "pykelqor"):
        for mod in (first, second):
            with pytest.raises(AttributeError):
                mod.pykelqor.sz_sid = 5
            assert int(mod.pykelqor.sz_sid) == 18


def test_module_imported_from_the_package_folder_too():
    out = run_python("""
        import os, sys
        import pykel, pykel._pykelutl as a
        sys.path.insert(0, os.path.dirname(pykel.__file__))
        import _pykelutl as b
        assert a is not b
        print(a.dist(0, 0, 3, 4), b.dist(0, 0, 6, 8))
        try:
            a.dist_to_poly(0, 0, [0.0], [0.0, 1.0], nb=2)
        except Exception as e:
            print(type(e).__name__)
    """)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["5.0", "10.0", "error"]


@pytest.mark.parametrize(
    "make_writeable",
    [
        lambda a: setattr(a.flags, "writeable", True),
        lambda a: a.setflags(write=True),
        lambda a: a.view().setflags(write=True),
    ],
)
@pytest.mark.parametrize("constant, value", [("sz_sid", 18), ("sz_lid", 48)])
def test_constants_cannot_be_made_writeable(m, make_writeable, constant, value):
    a = getattr(m.pykelqor, constant)
    with pytest.raises(ValueError):
        make_writeable(a)
    assert not a.flags.writeable
    assert int(getattr(m.pykelqor, constant)) == value
    assert m.pykelqor.vers_keldll.flags.writeable


@pytest.mark.skipif(
    SANITIZED, reason="AddressSanitizer's allocator reserves and runs out on its own terms"
)
def test_memory_exhaustion_raises_and_the_process_goes_on():
    # Memory is filled up to an address-space limit; then every call must answer as it does
    # with memory to spare or raise MemoryError, and the process must go on once memory is
    # free again. What the child does while memory is full makes no object of its own: the
    # calls ran once before (the first call of each path happens with memory to spare), the
    # slots for their outcomes exist, its index is a small int and its names are local.
    out = run_python("""
        import json, resource
        import numpy as np
        import pykel._pykelqor as m
        import pykel._pykelutl as u

        calls = [
            lambda: len(bytearray(1 << 16)),  # more than memory has left once it is full
            lambda: m.nbobjects(None),
            lambda: m.nodeattr("\\xe9", "P"),
            lambda: m.getall(0, "P", -1),
            lambda: m.nodeattr("N1", "P"),
            lambda: m.getid(0, 1),
            lambda: m.stat_quantiles(0, "P", [0.5], [1.0]),
            lambda: m.cmd("x" * 100),
            lambda: u.dist(None, 0, 0, 0),
            lambda: u.dist_to_poly(0, 0, [0.0, 1.0], [0.0, 1.0]),
        ]

        # Makes each call, keeping its answer or the class of the exception it raised; with
        # `fill`, with memory filled first, until the return frees it.
        def run(answers, raised, fill):
            hoard = None
            if fill:
                with open("/proc/self/statm") as f:
                    size = int(f.read().split()[0]) * resource.getpagesize()
                limit = size + (64 << 20)
                resource.setrlimit(resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY))
                for block in (1 << 20, 1 << 16, 1 << 12, 256, 16):
                    try:
                        while True:
                            hoard = (hoard, bytearray(block))
                    except MemoryError:
                        pass
            i = 0
            while i < len(calls):
                try:
                    answers[i] = calls[i]()
                except Exception as e:
                    # Where the interpreter runs out of memory while raising an exception, a
                    # MemoryError takes its place: the exception it took the place of counts.
                    while type(e) is MemoryError and e.__context__ is not None:
                        e = e.__context__
                    raised[i] = type(e)
                i += 1

        def outcomes(fill):
            answers, raised = [None] * len(calls), [None] * len(calls)
            run(answers, raised, fill)
            return [r.__name__ if r else "= " + repr(a) for a, r in zip(answers, raised)]

        print(json.dumps([outcomes(False), outcomes(True)]))
        print(m.nbobjects(0) >= 0, u.dist(0, 0, 3, 4))
    """)
    assert out.returncode == 0, out.stderr[-2000:]
    lines = out.stdout.splitlines()
    spare, full = json.loads(lines[0])
    assert spare[0] == "= 65536" and full[0] == "MemoryError"  # memory was full indeed
    assert len(spare) == len(full) == 10
    assert [(s, f) for s, f in zip(spare, full, strict=True) if f not in (s, "MemoryError")] == []
    assert lines[1] == "True 5.0"


SELF_HOLDING = """
    import sys, threading
    import pykel._pykelqor as m
    l = []
    l.append(l)
    def call(results):
        try:
            m.nbobjects(l)
        except RecursionError as e:
            results.append(str(e))
        try:
            m.shearstr("P1", l)
        except RecursionError as e:
            results.append(str(e))
    """


@pytest.mark.parametrize(
    "how",
    [
        "sys.setrecursionlimit(200000); results = []; call(results)",
        "threading.stack_size(65536); results = []; "
        "t = threading.Thread(target=call, args=(results,)); t.start(); t.join()",
    ],
)
def test_self_holding_sequence_ends_with_the_routines_message(how):
    out = run_python(textwrap.dedent(SELF_HOLDING) + how + "\nprint(repr(results))")
    assert out.returncode == 0, out.stderr[-2000:]
    assert out.stdout.strip() == repr(
        [
            "_pykelqor.nbobjects() 1st argument (typelt) can't be converted to int",
            "_pykelqor.shearstr() 2nd argument (v) can't be converted to float",
        ]
    )


def test_nested_first_items_still_convert(m):
    value = 7
    for _ in range(20):
        value = [value]
    assert m.nbobjects(value) == m.nbobjects(7)


def test_an_argument_dropped_by_another_conversion_lives_until_the_call_ends(m, eng):
    events = []

    class DropsTheOthers:
        def __int__(self):
            events.append("convert typelt")
            for holder in gc.get_referrers(self):
                if isinstance(holder, dict) and "num" in holder:
                    holder.clear()
            return 0

    class Watched:
        def __int__(self):
            events.append("convert num")
            return 2

        def __del__(self):
            events.append("num released")

    kw = {"typelt": DropsTheOthers(), "num": Watched()}
    eng.script("GetIdElem", ret=3, a2=b"N_2")
    assert m.getid(**kw) == (b"N_2" + b" " * 45, 3)
    assert events == ["convert typelt", "convert num", "num released"]
    ((entry, args),) = eng.calls()
    assert (entry, args[0], args[1]) == ("GetIdElem", 0, 2)


VARIABLES = ["vers_keldll", "sz_sid", "sz_lid"]


@pytest.fixture
def variables(m):
    """The module-variable object of the reference build, its dictionary put back afterwards."""
    v = m.pykelqor
    saved = dict(vars(v))
    yield v
    vars(v).clear()
    vars(v).update(saved)


def _clear(v, name):
    vars(v).clear()


def _delete_entry(v, name):
    del vars(v)[name]


def _replace_then_delete(v, name):
    vars(v)[name] = 7  # what the dictionary holds is what a reading gives ...
    assert getattr(v, name) == 7
    del vars(v)[name]  # ... until it holds nothing under that name


@pytest.mark.parametrize("lose", [_clear, _delete_entry, _replace_then_delete])
@pytest.mark.parametrize("name", VARIABLES)
def test_a_variable_missing_from_the_dictionary_reads_its_storage(m, variables, lose, name):
    # The variable still exists and assigning it still writes its storage: reading it gives
    # the array the object gave before, back in the dictionary, viewing the storage.
    v = variables
    before = getattr(v, name)
    lose(v, name)
    assert hasattr(v, name)
    again = getattr(v, name)
    assert again is before and getattr(v, name) is before
    assert vars(v)[name] is before
    assert again.shape == () and again.dtype == np.int32
    if name == "vers_keldll":
        assert again.flags.writeable
        m.pykelqor.vers_keldll = 20141001
        assert int(again) == 20141001
    else:
        assert not again.flags.writeable
        assert int(again) == {"sz_sid": 18, "sz_lid": 48}[name]
        with pytest.raises(ValueError):
            again[()] = 5


# The other paths of the attribute hooks, on the module-variable object with an emptied
# dictionary and on a routine object: each answers or raises AttributeError.
@pytest.mark.parametrize(
    "read, outcome",
    [
        (lambda v, r: v.__doc__, "'i'-scalar\n'i'-scalar\n'i'-scalar\n"),
        (
            lambda v, r: r.__doc__,
            "istat = inivdr()\n\nWrapper for ``inivdr``.\n\nReturns\n-------\nistat : int\n",
        ),
        (lambda v, r: type(r._cpointer).__name__, "PyCapsule"),
        (lambda v, r: v.__dict__, {}),
        (lambda v, r: r.__dict__, {}),
        (lambda v, r: repr(v), "<fortran object>"),
        (lambda v, r: v._cpointer, AttributeError),
        (lambda v, r: v.__name__, AttributeError),
        (lambda v, r: r.__name__, AttributeError),
        (lambda v, r: v.unknown, AttributeError),
        (lambda v, r: r.inivdr, AttributeError),
        (lambda v, r: delattr(v, "unknown"), AttributeError),
        (lambda v, r: delattr(r, "__doc__"), AttributeError),
        (lambda v, r: delattr(v, "sz_sid"), AttributeError),
        (lambda v, r: setattr(r, "inivdr", 1), AttributeError),
        (lambda v, r: setattr(v, "sz_lid", 1), AttributeError),
    ],
)
def test_other_attributes_of_emptied_objects_answer_or_raise(m, variables, read, outcome):
    r = m.inivdr
    vars(variables).clear()
    if outcome is AttributeError:
        with pytest.raises(AttributeError):
            read(variables, r)
    else:
        assert read(variables, r) == outcome
    assert r.__dict__ == {}
