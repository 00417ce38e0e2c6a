"""pykel.use_standin(): all or nothing, and it reaches the processes started after it."""

import json
import os
import shutil
import subprocess
import sys

import pytest

from loader import ROOT, STANDIN, child, clean_env

REFUSED = (
    "pykel.use_standin() changed nothing: %s, and a process keeps the libraries it loaded. To "
    "bind the stand-in engine in %s, call pykel.use_standin() before the first engine module is "
    "imported, or start the process with that folder first on LD_LIBRARY_PATH"
)

# One module of each engine library.
ONE_OF_EACH = ["_pykelqor", "_pykel_zt", "_pykelqor2025", "_pykel_zt2025"]

# Imports the modules argv[2] (comma-separated), asks for the stand-in where argv[1] says so,
# then imports every module of ONE_OF_EACH: what the call raised, the stand-in files then
# loaded, LD_LIBRARY_PATH, and what each module bound or why its import failed.
ASK_BETWEEN_IMPORTS = """
import pykel
for name in sys.argv[2].split(','):
    importlib.import_module('pykel.' + name)
raised = None
if sys.argv[1] == 'ask':
    try:
        pykel.use_standin()
    except Exception as e:
        raised = [type(e).__name__, str(e)]
after = {'standins': standins(), 'search': os.environ.get('LD_LIBRARY_PATH')}
for name, soname in zip(sys.argv[3::2], sys.argv[4::2]):
    try:
        importlib.import_module('pykel.' + name)
        after[name] = bound(soname)
    except ImportError as e:
        after[name] = str(e)
print(json.dumps({'raised': raised, 'after': after}))
"""


@pytest.fixture
def other_engine(standin_builder, tmp_path):
    """A folder holding another engine's libKelvora_QOR.so and libVdrWin32.so."""
    folder = tmp_path / "other"
    folder.mkdir()
    for name in ("Kelvora_QOR", "VdrWin32"):
        shutil.copy(os.path.join(standin_builder(name), "lib%s.so" % name), folder)
    return str(folder)


@pytest.mark.parametrize(
    "before,taken",
    [
        (["_pykelqor2025"], ["VdrWin32"]),
        (["_pykelqor2025", "_pykelqor"], ["Kelvora_QOR", "VdrWin32"]),
    ],
)
def test_a_refused_call_changes_nothing(before, taken, other_engine):
    """A module imported before the call bound another engine: the call raises ImportError
    naming each library taken and its file, loads no stand-in library, leaves LD_LIBRARY_PATH
    alone, and the modules imported after it bind what they would have bound without it."""
    libs = {"_pykelqor": "Kelvora_QOR", "_pykel_zt": "Kelvora_ZT", "_pykelqor2025": "VdrWin32",
            "_pykel_zt2025": "NoltWin32"}  # fmt: skip
    after = [x for name in ONE_OF_EACH for x in (name, "lib%s.so" % libs[name])]
    env = clean_env(LD_LIBRARY_PATH=other_engine)
    asked = child(ASK_BETWEEN_IMPORTS, env, "ask", ",".join(before), *after)
    unasked = child(ASK_BETWEEN_IMPORTS, env, "no", ",".join(before), *after)
    listed = "; ".join(
        "lib%s.so is already loaded from %s/lib%s.so" % (lib, other_engine, lib) for lib in taken
    )
    assert asked["raised"] == ["ImportError", REFUSED % (listed, STANDIN)]
    assert asked["after"]["standins"] == []
    assert asked["after"]["search"] == other_engine
    assert asked["after"] == unasked["after"]
    assert asked["after"]["_pykelqor"] == [os.path.join(other_engine, "libKelvora_QOR.so")]


def standin_copy(tmp_path, fault):
    """A copy of the package's Python part and its stand-in folder, with one library missing or
    broken; the folder of the copy's stand-in and the library concerned."""
    package = tmp_path / "pkg" / "pykel"
    shutil.copytree(STANDIN, package / "standin")
    shutil.copy(os.path.join(os.path.dirname(STANDIN), "__init__.py"), package)
    standin = str(package / "standin")
    if fault == "missing":
        lib = os.path.join(standin, "libKelvora_ZT.so")
        os.remove(lib)
    else:  # the last one loaded, after three loaded well
        lib = os.path.join(standin, "libNoltWin32.so")
        with open(lib, "wb") as f:
            f.write(b"not a library\n")
    return standin, lib


@pytest.mark.parametrize("fault", ["missing", "broken"])
def test_a_standin_library_missing_or_broken_raises_import_error(fault, tmp_path):
    standin, lib = standin_copy(tmp_path, fault)
    got = child(
        """
        import pykel
        try:
            pykel.use_standin()
            raised = None
        except Exception as e:
            raised = [type(e).__name__, str(e), getattr(e, 'path', None)]
        loaded = sorted({l.split()[-1] for l in open('/proc/self/maps') if sys.argv[1] in l})
        print(json.dumps({'raised': raised, 'loaded': loaded,
                          'search': os.environ.get('LD_LIBRARY_PATH')}))
        """,
        clean_env(PYTHONPATH=str(tmp_path / "pkg")),
        standin + os.sep,
    )
    kind, message, path = got["raised"]
    assert kind == "ImportError" and path == lib
    if fault == "missing":
        assert (
            message == "the stand-in engine library %s is missing from the installed package" % lib
        )
    else:
        assert message.startswith("the stand-in engine library %s cannot be loaded: " % lib)
    assert got["loaded"] == []  # the three loaded before the broken one are unloaded again
    assert got["search"] is None


# argv[1]: how the process is started. It asks for the stand-in (twice: the second call changes
# nothing), then starts a process that imports pykel._pykelqor and answers what it bound.
STARTS_A_PROCESS = """
import json, multiprocessing, os, subprocess, sys

import pykel


def bound_in_child():
    import pykel._pykelqor  # noqa: F401
    return sorted({l.split()[-1] for l in open('/proc/self/maps')
                   if l.rstrip().endswith('/libKelvora_QOR.so')})


if __name__ == '__main__':
    if sys.argv[1] == 'child':
        print(json.dumps(bound_in_child()))
        sys.exit()
    pykel.use_standin()
    pykel.use_standin()
    if sys.argv[1] == 'subprocess':
        out = subprocess.run([sys.executable, __file__, 'child'], capture_output=True, text=True)
        got = json.loads(out.stdout) if out.returncode == 0 else out.stderr
    else:
        with multiprocessing.get_context(sys.argv[1]).Pool(1) as pool:
            got = pool.apply(bound_in_child)
    print(json.dumps({'child': got, 'search': os.environ['LD_LIBRARY_PATH']}))
"""


@pytest.mark.parametrize("how", ["subprocess", "spawn", "forkserver"])
def test_the_call_reaches_the_processes_started_after_it(how, standin_builder, tmp_path):
    """Another engine on the search path: a process started after the call binds the stand-in
    all the same, and the stand-in's folder comes first on LD_LIBRARY_PATH, once."""
    other = standin_builder("Kelvora_QOR")
    script = tmp_path / "starts.py"
    script.write_text(STARTS_A_PROCESS)
    out = subprocess.run(
        [sys.executable, str(script), how],
        capture_output=True,
        text=True,
        env=clean_env(LD_LIBRARY_PATH=other),
        cwd=ROOT,
    )
    assert out.returncode == 0, out.stderr
    got = json.loads(out.stdout)
    assert got["child"] == [os.path.join(STANDIN, "libKelvora_QOR.so")]
    assert got["search"] == STANDIN + ":" + other
