"""Every deliverable: its routine set and order, its own name in its texts, the exception class
at the two oldest levels, the engine entry points it imports, and engine state shared between
deliverables that link the same library."""

import glob
import importlib
import os
import subprocess

import pytest

import pykel
from deliverables import DELIVERABLES
from levels_table import ENTRY_COUNTS, ROUTINE_COUNTS, entry_points, routines

PKG = os.path.dirname(pykel.__file__)


def routine_names(mod):
    return [line.split("(")[0].split(" = ")[-1].strip() for line in mod.__doc__.split("\n")[2:-2]]


@pytest.mark.parametrize("name, lib, level", DELIVERABLES)
def test_routine_set_and_order(name, lib, level):
    mod = importlib.import_module("pykel." + name)
    expected = routines(level)
    assert len(expected) == ROUTINE_COUNTS[level]
    assert routine_names(mod) == expected
    offered = [k for k, v in vars(mod).items() if type(v).__name__ == "fortran" and k != "pykelqor"]
    assert offered == expected  # the namespace holds them in table order too


@pytest.mark.parametrize("name, lib, level", DELIVERABLES)
def test_texts_name_the_module(name, lib, level):
    mod = importlib.import_module("pykel." + name)
    assert mod.__name__ == "pykel." + name
    assert mod.__doc__.startswith("This module '%s' is auto-generated with f2py (version:2).\nFunctions:\n" % name)
    with pytest.raises(TypeError) as e:
        mod.nbobjects(None)
    assert str(e.value) == "%s.nbobjects() 1st argument (typelt) can't be converted to int" % name
    with pytest.raises(TypeError, match=r"%s\.cmd\(\)" % name):
        mod.cmd()


@pytest.mark.parametrize("name, lib, level", DELIVERABLES)
def test_exception_class_in_the_namespace_only_at_the_two_oldest_levels(name, lib, level):
    mod = importlib.import_module("pykel." + name)
    key = "_%s_error" % name
    with pytest.raises(Exception) as e:
        mod.setdensity([1.0], [1.0], 3)
    raised = type(e.value)
    assert raised.__module__ + "." + raised.__name__ == name + ".error"
    if level in ("2016", "2016a"):
        assert getattr(mod, key) is raised
    else:
        assert not hasattr(mod, key)
    assert not hasattr(mod, "error")


def test_removing_the_class_attribute_keeps_the_class():
    mod = importlib.import_module("pykel._pykelqor2016a")
    cls = mod.__pykelqor2016a_error
    delattr(mod, "__pykelqor2016a_error")
    try:
        with pytest.raises(cls):
            mod.setdensity([1.0], [1.0], 3)
    finally:
        setattr(mod, "__pykelqor2016a_error", cls)


def dynamic_symbols(path, which):
    out = subprocess.run(["nm", "-D", which, path], capture_output=True, text=True, check=True)
    return {line.split()[-1].split("@")[0] for line in out.stdout.splitlines() if line.strip()}


@pytest.mark.parametrize("name, lib, level", DELIVERABLES)
def test_imported_entry_points_are_the_levels(name, lib, level):
    path = glob.glob(os.path.join(PKG, name + ".*.so"))[0]
    exported = dynamic_symbols(os.path.join(PKG, "standin", "lib%s.so" % lib), "--defined-only")
    # What the module takes from its engine library: its undefined symbols the library defines.
    engine = dynamic_symbols(path, "--undefined-only") & exported
    assert engine == entry_points(level)
    assert len(engine) == ENTRY_COUNTS[level]


def test_deliverables_of_one_library_share_the_engine_but_not_vers_keldll(build):
    new, eng = build(name="_pykelqor2025")
    old, _ = build(name="_pykelqor2016")
    eng.script("VBOpenVandrel", ret=20160409)
    assert old.inivdr() == 20160409
    assert int(old.pykelqor.vers_keldll) == 20160409
    assert int(new.pykelqor.vers_keldll) == 0  # its own variable, untouched
    eng.script("VBOpenVandrel", ret=20250101)
    new.inivdr()
    # One engine: both modules' calls reach the same stand-in, in order.
    assert [c[0] for c in eng.calls()] == ["VBOpenVandrel", "VBOpenVandrel"]
    assert int(old.pykelqor.vers_keldll) == 20160409
