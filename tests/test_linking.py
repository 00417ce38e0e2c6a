"""How a deliverable binds its engine library: by soname alone, through the loader's normal
search (LD_LIBRARY_PATH, the loader's cache, its default directories), every entry point bound
at load time; the package's stand-in only where it is asked for; and a test run that binds
anything else stops before its first test."""

import glob
import os
import shutil
import subprocess
import sys

import pytest

import binding_guard
from deliverables import DELIVERABLES
from loader import (
    ENGINE_SONAMES,
    IMPORT_AND_OPEN,
    PKG,
    ROOT,
    STANDIN,
    child,
    clean_env,
    ldconfig,
    loader_cache,
    machine_folders_without_engines,
    no_private_cache,
    run,
    with_cache,
)


def module_file(name):
    return glob.glob(os.path.join(PKG, name + ".*.so"))[0]


def dynamic_section(path):
    return subprocess.run(
        ["readelf", "-d", path], capture_output=True, text=True, check=True
    ).stdout


@pytest.mark.parametrize("name,lib", [(name, lib) for name, lib, _ in DELIVERABLES])
def test_module_links_its_engine_by_soname_alone(name, lib):
    section = dynamic_section(module_file(name))
    assert "Shared library: [lib%s.so]" % lib in section
    # A run path would come before the loader's cache and default directories.
    assert "(RUNPATH)" not in section and "(RPATH)" not in section
    assert "BIND_NOW" in section or "Flags: NOW" in section
    standin = os.path.join(STANDIN, "lib%s.so" % lib)
    assert "Library soname: [lib%s.so]" % lib in dynamic_section(standin)


# The engine libraries the loader finds by their names, each named by the path it found it at
# (which may be a link, as for an engine installed as libX.so -> libX.so.1.0, then named with
# the file it leads to).
FIND_ENGINES = """
import ctypes
import pykel
found = []
for soname in sys.argv[1:]:
    try:
        ctypes.CDLL(soname)
    except OSError:
        continue
    path = pykel._loaded_from(ctypes, soname)
    real = os.path.realpath(path)
    found.append(path if real == path else '%s (a link to %s)' % (path, real))
print(json.dumps(found))
"""


def test_an_engine_found_through_a_link_is_named_with_both_files(tmp_path):
    """An engine installed the usual way, its name a link to the versioned file: both named."""
    versioned = tmp_path / "libKelvora_QOR.so.1.0"
    shutil.copy(os.path.join(STANDIN, "libKelvora_QOR.so"), versioned)
    os.symlink(versioned.name, tmp_path / "libKelvora_QOR.so")
    found = child(FIND_ENGINES, clean_env(LD_LIBRARY_PATH=str(tmp_path)), "libKelvora_QOR.so")
    assert found == ["%s/libKelvora_QOR.so (a link to %s)" % (tmp_path, versioned)]


IMPORT_ALL = """
outcome = {}
for name in sys.argv[1:]:
    try:
        importlib.import_module('pykel.' + name)
        outcome[name] = 'imported'
    except ImportError as e:
        outcome[name] = 'ImportError: %s' % e
print(json.dumps(outcome))
"""


def test_without_an_engine_library_the_import_fails_naming_it(tmp_path):
    """Nothing asked for and no engine library where the child's loader looks: every engine
    module's import fails with ImportError naming its library; the utility module needs none.
    The child's loader cache lists the machine's folders but those holding an engine library
    (a private mount namespace); an engine the test cannot hide so, one in a default directory
    say, skips it. Where the machine's loader has no cache, there is none to hide an engine in."""
    prefix = ()
    if no_private_cache() is None:
        prefix = with_cache(loader_cache(tmp_path, machine_folders_without_engines()))
    found = child(FIND_ENGINES, clean_env(), *ENGINE_SONAMES, prefix=prefix)
    if found:
        pytest.skip(
            "the loader finds an engine library that the test cannot hide from it: %s"
            % ", ".join(found)
        )
    names = [name for name, _, _ in DELIVERABLES] + ["_pykelutl"]
    outcome = child(IMPORT_ALL, clean_env(), *names, prefix=prefix)
    for name, lib, _ in DELIVERABLES:
        assert outcome[name].startswith("ImportError: lib%s.so: cannot open" % lib), name
    assert outcome["_pykelutl"] == "imported"


def test_a_missing_entry_point_fails_the_import(standin_builder):
    lib = standin_builder("Kelvora_QOR", hide=["VersionVandrel"])
    out = run("import pykel._pykelqor", clean_env(LD_LIBRARY_PATH=lib))
    assert out.returncode != 0
    assert "ImportError" in out.stderr and "VersionVandrel" in out.stderr


def test_an_entry_point_of_a_later_level_is_not_needed(standin_builder):
    lib = standin_builder("VdrWin32", hide=["VersionVandrel", "Get_HResults_AtPos"])
    got = child(IMPORT_AND_OPEN, clean_env(LD_LIBRARY_PATH=lib), "_pykelqor2021", "libVdrWin32.so")
    assert got["bound"] == [os.path.join(lib, "libVdrWin32.so")]


def test_a_library_on_the_search_path_is_bound(standin_builder):
    lib = standin_builder("Kelvora_QOR")
    got = child(IMPORT_AND_OPEN, clean_env(LD_LIBRARY_PATH=lib), "_pykelqor", "libKelvora_QOR.so")
    assert got["bound"] == [os.path.join(lib, "libKelvora_QOR.so")]


def test_a_library_in_the_loaders_cache_is_bound(standin_builder, tmp_path):
    """An engine installed the usual way, registered in the loader's cache: the module binds it.
    The child sees a cache of its own, mounted over the system's in a mount namespace."""
    if no_private_cache() is not None:
        pytest.skip(no_private_cache())
    lib = standin_builder("Kelvora_QOR")
    cache = loader_cache(tmp_path, [lib] + machine_folders_without_engines())
    listed = subprocess.run(
        [ldconfig(), "-p", "-C", cache], capture_output=True, text=True, check=True
    ).stdout
    assert os.path.join(lib, "libKelvora_QOR.so") in listed
    got = child(IMPORT_AND_OPEN, clean_env(), "_pykelqor", "libKelvora_QOR.so",
                prefix=with_cache(cache))  # fmt: skip
    assert got["bound"] == [os.path.join(lib, "libKelvora_QOR.so")]
    assert got["open"] > 0
    # The child runs as this process's user and group, not as the namespace's root.
    identity = "print(json.dumps([os.getuid(), os.getgid()]))"
    assert child(identity, clean_env(), prefix=with_cache(cache)) == [os.getuid(), os.getgid()]


@pytest.mark.parametrize("how", ["search path", "use_standin", "use_standin over a search path"])
def test_asking_for_the_standin_binds_it(how, standin_builder):
    other = standin_builder("Kelvora_QOR")
    env = {
        "search path": clean_env(LD_LIBRARY_PATH=STANDIN),
        "use_standin": clean_env(),
        "use_standin over a search path": clean_env(LD_LIBRARY_PATH=other),
    }[how]
    ask = "" if how == "search path" else "import pykel; pykel.use_standin()\n"
    got = child(ask + IMPORT_AND_OPEN, env, "_pykelqor", "libKelvora_QOR.so")
    assert got["bound"] == [os.path.join(STANDIN, "libKelvora_QOR.so")]
    assert got["open"] == 20250101  # the stand-in's version date


# A full copy of the stand-in under another name (hide nothing), one exporting a single entry
# point, one exporting every entry point but one: wherever an entry point comes from another
# library, the run stops, naming it and that library's file.
@pytest.mark.parametrize(
    "preloaded,exports",
    [
        ("Kelvora_QOR", {}),
        ("Interposer", {}),
        ("Interposer", {"only": ["GetIdElem"]}),
        ("Interposer", {"hide": ["GetNbObjects"]}),
    ],
    ids=["same name", "another name", "one entry point", "all but one"],
)
def test_a_test_run_bound_to_another_engine_stops_at_once(preloaded, exports, standin_builder):
    lib = os.path.join(standin_builder(preloaded, **exports), "lib%s.so" % preloaded)
    standin = os.path.join(STANDIN, "libKelvora_QOR.so")
    entry_points = binding_guard.entry_points(standin)
    if preloaded == "Kelvora_QOR":
        why = "pykel.use_standin() changed nothing: libKelvora_QOR.so is already loaded from " + lib
    else:
        # Named with the file they come from, the first five of them at most.
        taken = exports.get("only") or sorted(set(entry_points) - set(exports.get("hide", ())))
        why = "pykel._pykelqor would take %d of the %d entry points of the stand-in %s from " % (
            len(taken),
            len(entry_points),
            standin,
        ) + "another library: %s%s from %s" % (
            ", ".join(taken[:5]),
            " and %d more" % (len(taken) - 5) if len(taken) > 5 else "",
            lib,
        )
    preload = " ".join(filter(None, [os.environ.get("LD_PRELOAD"), lib]))
    out = subprocess.run(
        [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "tests/test_frame.py"],
        capture_output=True,
        text=True,
        env=clean_env(LD_PRELOAD=preload),
        cwd=ROOT,
    )
    assert out.returncode == pytest.ExitCode.USAGE_ERROR, out.stdout + out.stderr
    assert "the tests run on the package's stand-in engine only: " + why in out.stderr
    assert "passed" not in out.stdout
