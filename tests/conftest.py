import ctypes
import glob
import importlib
import os
import shutil

import pytest

import binding_guard
import loader
import memory_bound
import pykel
from deliverables import BY_LEVEL, DELIVERABLES
from helpers import OPEN
from standin import STANDIN_DIR, Engine

# pytester runs a test session of its own where a test checks what the conftest does.
pytest_plugins = ["pytester"]

ENGINES = {}
LIBRARY = {name: lib for name, lib, _ in DELIVERABLES}


def engine_of(libname):
    if libname not in ENGINES:
        ENGINES[libname] = Engine(libname)
    return ENGINES[libname]


# One deliverable of each engine library, at a level that calls GetNbObjects for nbobjects.
CHECKED = {lib: name for name, lib, level in DELIVERABLES if level == "2025"}


def check_binding():
    """Raises ImportError where an engine module would take any engine entry point from
    another library than its stand-in, or a call does not reach the stand-in's journal."""
    exported = {}
    for name, libname, _ in DELIVERABLES:
        module = importlib.import_module("pykel." + name)
        library = os.path.join(STANDIN_DIR, "lib%s.so" % libname)
        if library not in exported:
            exported[library] = binding_guard.entry_points(library)
        foreign = binding_guard.foreign_entry_points(module.__file__, library, exported[library])
        if foreign:
            raise ImportError(
                "pykel.%s would take %d of the %d entry points of the stand-in %s from "
                "another library: %s"
                % (name, len(foreign), len(exported[library]), library,
                   binding_guard.describe(foreign))
            )  # fmt: skip
    for libname, name in sorted(CHECKED.items()):
        engine = engine_of(libname)
        engine.reset()
        importlib.import_module("pykel." + name).nbobjects(0)
        received = [entry for entry, _ in engine.calls()]
        engine.reset()
        if received != ["GetNbObjects"]:
            raise ImportError(
                "nbobjects of pykel.%s did not reach the stand-in %s: another library "
                "answers its engine calls" % (name, engine.path)
            )


def pytest_configure(config):
    """Every engine module of the run, and of every process it starts, binds the package's
    stand-in engine (use_standin() also puts its folder first on LD_LIBRARY_PATH for the
    processes started after it); the run stops at once where a module would take any entry
    point from anything else, since the tests script and read the stand-in through its control
    API and would take another engine's answers for the stand-in's."""
    try:
        pykel.use_standin()
        check_binding()
    except (ImportError, AttributeError) as e:  # AttributeError: an old stand-in build
        raise pytest.UsageError(
            "the tests run on the package's stand-in engine only: %s" % e
        ) from e


def loaded_engines():
    """The stand-in engines this process has loaded, by whatever means."""
    for libname in sorted(set(LIBRARY.values())):
        if libname not in ENGINES:
            path = os.path.join(STANDIN_DIR, "lib%s.so" % libname)
            try:
                ctypes.CDLL(path, mode=os.RTLD_NOLOAD | os.RTLD_LAZY)
            except OSError:
                continue
        yield engine_of(libname)


@pytest.hookimpl(wrapper=True)
def pytest_runtest_call(item):
    """A test fails when a stand-in engine refused to write a value it scripted (a value of
    another type than the argument, a position the call does not have, ...): the script is
    wrong, and what the test asserts next does not show it. The first test of the session
    also notes the memory bound it runs under."""
    memory_bound.note_first_test()
    for engine in loaded_engines():
        engine.refused()
    result = yield
    for engine in loaded_engines():
        count, first = engine.refused()
        if count:
            pytest.fail(
                "%d scripted value(s) refused by the stand-in, first: %s" % (count, first),
                pytrace=False,
            )
    return result


def pytest_sessionstart(session):
    """The run's address space is bounded before any test runs (memory_bound.py): a fault that
    asks for too much memory raises MemoryError in its test instead of exhausting the machine.
    Every process the tests start inherits the bound."""
    memory_bound.apply()


def fresh(name):
    """A deliverable and its stand-in engine, reset, with the engine never opened."""
    mod = importlib.import_module("pykel." + name)
    eng = engine_of(LIBRARY[name])
    mod.pykelqor.vers_keldll = 0
    eng.reset()
    return mod, eng


def restore(mod, eng):
    mod.pykelqor.vers_keldll = 0
    eng.reset()


@pytest.fixture(scope="session")
def standin_builder(tmp_path_factory):
    """build(name, hide=(), only=None): a folder holding an engine library built elsewhere from
    the stand-in's sources (loader.StandinBuilder)."""
    if not glob.glob(os.path.join(loader.ROOT, "standin", "*.cpp")) or not shutil.which("g++"):
        pytest.skip("needs the stand-in sources and g++")
    return loader.StandinBuilder(tmp_path_factory).build


@pytest.fixture
def m():
    """The reference build, with the engine never opened and the stand-in reset."""
    mod, eng = fresh("_pykelqor")
    yield mod
    restore(mod, eng)


@pytest.fixture
def eng(m):
    """The stand-in engine of the reference build."""
    return engine_of(LIBRARY["_pykelqor"])


@pytest.fixture
def opened(m):
    """The reference build with vers_keldll past every version gate."""
    m.pykelqor.vers_keldll = OPEN
    return m


@pytest.fixture
def loaded(modname, lib):
    """(module, stand-in engine) of the built module named by the test's parameters: an engine
    binding deliverable reset, with the engine never opened, and left so again after the test;
    the utility module with None for the engine."""
    if lib is None:
        yield importlib.import_module("pykel." + modname), None
        return
    mod, eng = fresh(modname)
    yield mod, eng
    restore(mod, eng)


@pytest.fixture
def build():
    """build("2016b") gives (module, engine) of a deliverable of that level, build(name=...)
    a named deliverable: reset, with the engine never opened. Every deliverable handed out is
    left so again after the test."""
    handed = []

    def make(level=None, name=None):
        if name is None:
            name = BY_LEVEL[level][0]
        handed.append(fresh(name))
        return handed[-1]

    yield make
    for mod, eng in handed:
        restore(mod, eng)
