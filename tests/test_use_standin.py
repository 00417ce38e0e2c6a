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

# The end of the scripts below: the stand-in files loaded, LD_LIBRARY_PATH, then, for each pair
# of arguments from sys.argv[first] on (module, engine library), what the module bound or why
# its import failed; printed with what the call raised.
IMPORT_AFTER = """
after = {'standins': standins(), 'search': os.environ.get('LD_LIBRARY_PATH')}
for name, soname in zip(sys.argv[first::2], sys.argv[first + 1::2]):
    try:
        importlib.import_module('pykel.' + name)
        after[name] = bound(soname)
    except ImportError as e:
        after[name] = str(e)
print(json.dumps({'raised': raised, 'after': after}))
"""

# Imports the modules argv[2] (comma-separated), asks for the stand-in where argv[1] says so,
# then imports every module of the pairs from argv[3] on.
ASK_BETWEEN_IMPORTS = (
    """
import pykel
for name in sys.argv[2].split(','):
    importlib.import_module('pykel.' + name)
raised = None
if sys.argv[1] == 'ask':
    try:
        pykel.use_standin()
    except Exception as e:
        raised = [type(e).__name__, str(e)]
first = 3
"""
    + IMPORT_AFTER
)

# Another thread at work while the stand-in is asked for, made deterministic: argv[3] ('import
# MODULE' or 'load FILE') runs just before the call loads the stand-in library argv[2], after the
# call has checked what is loaded ('no': argv[3] runs alone, without the call). Then imports
# every module of the pairs from argv[4] on.
RACE = (
    """
import ctypes
import pykel
mode, trigger, action = sys.argv[1:4]
def act():
    verb, what = action.split(' ', 1)
    if verb == 'import':
        importlib.import_module('pykel.' + what)
    else:
        ctypes.CDLL(what)
raised = None
if mode == 'ask':
    load = ctypes.CDLL
    def racing_load(name, *args, **kwargs):
        global trigger
        if name == trigger:
            trigger = None
            act()
        return load(name, *args, **kwargs)
    ctypes.CDLL = racing_load
    try:
        pykel.use_standin()
    except Exception as e:
        raised = [type(e).__name__, str(e)]
    ctypes.CDLL = load
    assert trigger is None, 'the call never loaded ' + trigger
else:
    act()
first = 4
"""
    + IMPORT_AFTER
)

LIBS = {"_pykelqor": "libKelvora_QOR.so", "_pykel_zt": "libKelvora_ZT.so",
        "_pykelqor2025": "libVdrWin32.so", "_pykel_zt2025": "libNoltWin32.so"}  # fmt: skip


def after(files=LIBS):
    """The pairs (module, file name of what it binds) of ONE_OF_EACH, as the scripts above take
    them."""
    return [x for name in ONE_OF_EACH for x in (name, files[name])]


def taken_from(folder, libs):
    return "; ".join(
        "lib%s.so is already loaded from %s/lib%s.so" % (lib, folder, lib) for lib in libs
    )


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
    env = clean_env(LD_LIBRARY_PATH=other_engine)
    asked = child(ASK_BETWEEN_IMPORTS, env, "ask", ",".join(before), *after())
    unasked = child(ASK_BETWEEN_IMPORTS, env, "no", ",".join(before), *after())
    assert asked["raised"] == ["ImportError", REFUSED % (taken_from(other_engine, taken), STANDIN)]
    assert asked["after"]["standins"] == []
    assert asked["after"]["search"] == other_engine
    assert asked["after"] == unasked["after"]
    assert asked["after"]["_pykelqor"] == [os.path.join(other_engine, "libKelvora_QOR.so")]


@pytest.mark.parametrize(
    "before_load,action,soname,file",
    [
        # Another thread imports an engine module between the check and the first load: its
        # engine comes before the stand-in's among the loaded libraries.
        ("libKelvora_QOR.so", "import _pykelqor", "libKelvora_QOR.so", "libKelvora_QOR.so"),
        # ... or once the call has loaded two stand-in libraries.
        ("libVdrWin32.so", "import _pykelqor2025", "libVdrWin32.so", "libVdrWin32.so"),
        # Another engine loaded by its file after the stand-in's of the same name: a lookup by
        # the name finds the stand-in's first.
        ("libKelvora_ZT.so", "load", "libKelvora_QOR.so", "libKelvora_QOR.so"),
        # ... from a file of another name, whose soname is the stand-in's.
        ("libKelvora_ZT.so", "load", "libKelvora_QOR.so", "libengine.so.3"),
    ],
)
def test_another_engine_loaded_during_the_call_is_refused(
    before_load, action, soname, file, other_engine
):
    """Another engine of one of the four names, loaded while the call loads the stand-in: the
    call gives back what it loaded and raises ImportError as where that engine was loaded
    before it, LD_LIBRARY_PATH is left alone, and the modules imported after it bind what they
    would have bound without it."""
    shutil.copy(os.path.join(other_engine, "libKelvora_QOR.so"), other_engine + "/libengine.so.3")
    env = clean_env(LD_LIBRARY_PATH=other_engine)
    if action == "load":
        action = "load " + os.path.join(other_engine, file)
    # What pykel._pykelqor binds afterwards: the other engine's libKelvora_QOR.so, by whatever
    # file name it was loaded under.
    binds = {**LIBS, "_pykelqor": file if soname == "libKelvora_QOR.so" else "libKelvora_QOR.so"}
    args = (os.path.join(STANDIN, before_load), action, *after(binds))
    asked = child(RACE, env, "ask", *args)
    unasked = child(RACE, env, "no", *args)
    listed = "%s is already loaded from %s" % (soname, os.path.join(other_engine, file))
    assert asked["raised"] == ["ImportError", REFUSED % (listed, STANDIN)]
    assert asked["after"]["standins"] == []
    assert asked["after"]["search"] == other_engine
    assert asked["after"] == unasked["after"]
    assert asked["after"]["_pykelqor"] == [os.path.join(other_engine, binds["_pykelqor"])]


def standin_copy(tmp_path, fault=None, folder="pkg"):
    """A copy of the package's Python part and its stand-in folder under tmp_path/folder, with
    one library missing or broken where `fault` says so; the folder of the copy's stand-in and
    the library concerned."""
    package = tmp_path / folder / "pykel"
    shutil.copytree(STANDIN, package / "standin")
    shutil.copy(os.path.join(os.path.dirname(STANDIN), "__init__.py"), package)
    standin = str(package / "standin")
    lib = None
    if fault == "missing":
        lib = os.path.join(standin, "libKelvora_ZT.so")
        os.remove(lib)
    elif fault == "broken":  # the last one loaded, after three loaded well
        lib = os.path.join(standin, "libNoltWin32.so")
        with open(lib, "wb") as f:
            f.write(b"not a library\n")
    return standin, lib


# Asks the copy of the package whose stand-in folder is argv[1] for the stand-in (the folder
# holding the package is put first on sys.path: PYTHONPATH cannot name a folder holding ':'):
# what the call raised, the files of the copy's stand-in then loaded, LD_LIBRARY_PATH.
ASK_A_COPY = """
sys.path.insert(0, os.path.dirname(os.path.dirname(sys.argv[1])))
import pykel
assert os.path.dirname(pykel.__file__) == os.path.dirname(sys.argv[1]), pykel.__file__
try:
    pykel.use_standin()
    raised = None
except Exception as e:
    raised = [type(e).__name__, str(e), getattr(e, 'path', None)]
loaded = sorted({l.split()[-1] for l in open('/proc/self/maps') if sys.argv[1] + os.sep in l})
print(json.dumps({'raised': raised, 'loaded': loaded, 'search': os.environ.get('LD_LIBRARY_PATH')}))
"""


@pytest.mark.parametrize("fault", ["missing", "broken"])
def test_a_standin_library_missing_or_broken_raises_import_error(fault, tmp_path):
    standin, lib = standin_copy(tmp_path, fault)
    got = child(ASK_A_COPY, clean_env(), standin)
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


@pytest.mark.parametrize("char", [":", ";"])
def test_a_folder_the_loader_splits_the_search_path_at_is_refused(char, tmp_path):
    """The loader splits LD_LIBRARY_PATH at ':' and ';': a stand-in folder holding either would
    reach no process started after the call. The call refuses before it loads anything."""
    standin, _ = standin_copy(tmp_path, folder="a%sb" % char)
    got = child(ASK_A_COPY, clean_env(), standin)
    assert got["raised"] == [
        "ImportError",
        "pykel.use_standin() changed nothing: the stand-in engine's folder %s holds '%s', at "
        "which the loader splits LD_LIBRARY_PATH, so the processes started after the call could "
        "not find the stand-in there. Install the package in a folder whose path holds neither "
        "':' nor ';'" % (standin, char),
        standin,
    ]
    assert got["loaded"] == []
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
