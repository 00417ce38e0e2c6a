import importlib

import pytest

from deliverables import BY_LEVEL, DELIVERABLES
from standin import Engine

ENGINES = {}


def engine_of(libname):
    if libname not in ENGINES:
        ENGINES[libname] = Engine(libname)
    return ENGINES[libname]


@pytest.fixture
def m():
    """The reference build, with the engine never opened and the stand-in reset."""
    mod = importlib.import_module("pykel._pykelqor")
    mod.pykelqor.vers_keldll = 0
    eng = engine_of("Kelvora_QOR")
    eng.reset()
    yield mod
    mod.pykelqor.vers_keldll = 0


@pytest.fixture
def eng(m):
    """The stand-in engine of the reference build."""
    return engine_of("Kelvora_QOR")


class Build:
    """One deliverable and its stand-in engine, reset, with the engine never opened."""

    def __init__(self, name, libname):
        self.mod = importlib.import_module("pykel." + name)
        self.eng = engine_of(libname)
        self.name = name

    def __enter__(self):
        self.mod.pykelqor.vers_keldll = 0
        self.eng.reset()
        return self.mod, self.eng

    def __exit__(self, *exc):
        self.mod.pykelqor.vers_keldll = 0


@pytest.fixture
def build():
    """build("2016b") gives (module, engine) of a deliverable of that level;
    build(name="_pykel_zt2016") a named deliverable."""

    def make(level=None, name=None):
        if name is None:
            name, lib = BY_LEVEL[level]
        else:
            lib = {n: l for n, l, _ in DELIVERABLES}[name]
        b = Build(name, lib)
        return b.__enter__()

    return make
