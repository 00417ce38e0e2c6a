"""Every deliverable: its routine set and order, its own name in its texts, the exception class
at the two oldest levels, the engine entry points it imports, and engine state shared between
deliverables that link the same library. A mistake in a routine declaration or in the table
order fails the build and the compiler names the routine."""

import glob
import importlib
import os
import re
import shutil
import subprocess
import sysconfig

import numpy
import numpy.f2py
import pytest

import pykel
from deliverables import DELIVERABLES, LEVELS
from levels_table import ENTRY_COUNTS, ROUTINE_COUNTS, entry_points, routines

PKG = os.path.dirname(pykel.__file__)


def routine_names(mod):
    return [line.split("(")[0].split(" = ")[-1].strip() for line in mod.__doc__.split("\n")[2:-2]]


def test_build_table_lists_these_deliverables():
    # The build's table of deliverables (module:library:level) is the one these tests cover.
    cmake = os.path.join(
        os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "CMakeLists.txt"
    )
    if not os.path.exists(cmake):
        pytest.skip("the sources are not beside the tests")
    with open(cmake) as f:
        table = re.search(r"set\(PYKEL_DELIVERABLES\s+(.*?)\)", f.read(), re.S).group(1)
    assert [tuple(entry.split(":")) for entry in table.split()] == DELIVERABLES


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
    assert mod.__doc__.startswith(
        "This module '%s' is auto-generated with f2py (version:2).\nFunctions:\n" % name
    )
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


SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CXX = shutil.which(os.environ.get("CXX", "c++"))


def copy_sources(tmp_path, edit=None):
    """A copy of the engine and frame sources in which `edit` = (file, old, new) replaces one
    text."""
    for folder in ("engine", "frame"):
        shutil.copytree(os.path.join(SOURCE, folder), tmp_path / folder)
    if edit is not None:
        path, old, new = edit
        text = (tmp_path / path).read_text()
        assert text.count(old) == 1, "the text to replace stands once in " + path
        (tmp_path / path).write_text(text.replace(old, new))
    return tmp_path


def table_compiler(sources, level):
    """The command that compiles the routine table of level ordinal `level`."""
    includes = [sysconfig.get_paths()["include"], numpy.get_include(), numpy.f2py.get_include()]
    cmd = [CXX, "-std=c++17", "-fsyntax-only", "-DPYKEL_LEVEL=%d" % level]
    return cmd + ["-I" + d for d in includes] + [str(sources / "engine" / "routine_table.cpp")]


def compile_table(tmp_path, level, edit):
    """The compiler's messages on the edited sources, or None when they compiled."""
    out = subprocess.run(
        table_compiler(copy_sources(tmp_path, edit), level), capture_output=True, text=True
    )
    return None if out.returncode == 0 else out.stderr


DECL_FAILS = (
    "declaration: the conversion order must name every input argument, hidden string "
    "and hidden array exactly once"
)
COUNT_FAILS = "declaration: a count defaulting to an array's length must come after that array"
DIM_FAILS = "declaration: an array's dimensions must come before the array"
ORDER_FAILS = "routine missing from the table order"


@pytest.mark.skipif(
    CXX is None or not os.path.isdir(os.path.join(SOURCE, "engine")),
    reason="needs the sources and a C++ compiler",
)
class TestMistakesFailTheBuild:
    def test_the_sources_compile_at_every_level(self, tmp_path):
        sources = copy_sources(tmp_path)
        runs = [
            subprocess.Popen(
                table_compiler(sources, level),
                stdout=subprocess.PIPE,
                stderr=subprocess.PIPE,
                text=True,
            )
            for level in range(len(LEVELS))
        ]
        for run in runs:
            _, errors = run.communicate()
            assert run.returncode == 0, errors

    @pytest.mark.parametrize(
        "edit, routine, expected",
        [
            # an argument left out of the conversion order
            (
                ("engine/opening.hpp", '"word", "extmode", "scmd"', '"extmode", "scmd"'),
                "gencmd",
                DECL_FAILS,
            ),
            # a slot named twice
            (
                ("engine/edits.hpp", '"comment", "shl"}', '"comment", "shl", "comment"}'),
                "addshlentry",
                DECL_FAILS,
            ),
            # a scalar output has no conversion to order
            (
                (
                    "engine/edits.hpp",
                    '{"tval", "nbval", "dval"}',
                    '{"tval", "nbval", "dval", "istat"}',
                ),
                "setdensity",
                DECL_FAILS,
            ),
            # lres defaults to len(bufres): settled before bufres is converted
            (
                ("engine/statistics.hpp", '"bufres", "nqtl", "lres"', '"lres", "nqtl", "bufres"'),
                "stat_quantiles",
                COUNT_FAILS,
            ),
            # dval's length is nbval: converted before nbval is settled
            (
                ("engine/edits.hpp", '{"tval", "nbval", "dval"}', '{"tval", "dval", "nbval"}'),
                "setdensity",
                DIM_FAILS,
            ),
        ],
        ids=[
            "argument_left_out",
            "slot_named_twice",
            "output_named",
            "count_before_its_array",
            "dimension_after_its_array",
        ],
    )
    def test_declaration_mistake(self, tmp_path, edit, routine, expected):
        errors = compile_table(tmp_path, len(LEVELS) - 1, edit)
        assert errors is not None and expected in errors
        # the failing check is instantiated for the routine's own declaration
        assert re.search(r"routines::%s::decl\b" % routine, errors)

    # setbatchmode is not offered at the newest level: it is checked there all the same.
    @pytest.mark.parametrize("routine", ["gencmd", "setbatchmode", "code_pressure"])
    def test_routine_missing_from_the_table_order(self, tmp_path, routine):
        errors = compile_table(
            tmp_path,
            len(LEVELS) - 1,
            ("engine/routine_table_order.hpp", '    "%s",\n' % routine, ""),
        )
        assert errors is not None and ORDER_FAILS in errors
        assert re.search(r"(R = |add<)pykel::routines::%s[]>]" % routine, errors)

    def test_a_level_added_before_the_macros_thresholds(self, tmp_path):
        edit = ("engine/level_enum.hpp", "    L2016a,\n", "    L2016a,\n    L2016c,\n")
        errors = compile_table(tmp_path, 0, edit)
        assert errors is not None
        assert "the older engine interface ends with level 2016b" in errors
        assert "GetIndCal takes the rank from level 2022 on" in errors
