"""pykel.use_standin(): refused exactly where a module would bind another engine than the
stand-in, all or nothing, and it reaches the processes started after it."""

import json
import os
import shutil
import struct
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

# The end of the scripts below: the stand-in files loaded, LD_LIBRARY_PATH, then, for each module
# named from sys.argv[first] on, the file its engine calls reach or why its import failed; printed
# with what the call raised. The file is the one the loader takes the module's GetNbObjects from,
# as when it binds the module's calls: the global scope first, then the module's own (the module
# and the libraries it links). A file of the engine's name that is mapped but not what the
# module binds does not count.
IMPORT_AFTER = """
import ctypes
class DlInfo(ctypes.Structure):
    _fields_ = [('fname', ctypes.c_char_p), ('fbase', ctypes.c_void_p),
                ('sname', ctypes.c_char_p), ('saddr', ctypes.c_void_p)]
libc = ctypes.CDLL(None)
libc.dlsym.argtypes, libc.dlsym.restype = [ctypes.c_void_p, ctypes.c_char_p], ctypes.c_void_p
libc.dladdr.argtypes = [ctypes.c_void_p, ctypes.POINTER(DlInfo)]
def reached(module):
    handle = ctypes.CDLL(module.__file__, mode=os.RTLD_NOLOAD | os.RTLD_LAZY)._handle
    info = DlInfo()
    entry = libc.dlsym(None, b'GetNbObjects') or libc.dlsym(handle, b'GetNbObjects')
    assert entry and libc.dladdr(entry, ctypes.byref(info)), module
    return os.fsdecode(info.fname)
after = {'standins': standins(), 'search': os.environ.get('LD_LIBRARY_PATH')}
for name in sys.argv[first:]:
    try:
        after[name] = reached(importlib.import_module('pykel.' + name))
    except ImportError as e:
        after[name] = str(e)
print(json.dumps({'raised': raised, 'after': after}))
"""

# Imports the modules argv[2] (comma-separated), asks for the stand-in where argv[1] says so,
# then imports every module from argv[3] on.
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
# every module from argv[4] on.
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
    load = pykel._Loader.load
    def racing_load(self, name):
        global trigger
        if name == trigger:
            trigger = None
            act()
        return load(self, name)
    pykel._Loader.load = racing_load
    try:
        pykel.use_standin()
    except Exception as e:
        raised = [type(e).__name__, str(e)]
    pykel._Loader.load = load
    assert trigger is None, 'the call never loaded ' + trigger
else:
    act()
first = 4
"""
    + IMPORT_AFTER
)

# Maps the file argv[1] as data, as numpy.memmap or mmap.mmap map a file, asks for the stand-in,
# then imports every module from argv[2] on.
MAPPED_THEN_ASKED = (
    """
import mmap
with open(sys.argv[1], 'rb') as f:
    data = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
import pykel
try:
    pykel.use_standin()
    raised = None
except Exception as e:
    raised = [type(e).__name__, str(e)]
first = 2
"""
    + IMPORT_AFTER
)

LIBS = {"_pykelqor": "libKelvora_QOR.so", "_pykel_zt": "libKelvora_ZT.so",
        "_pykelqor2025": "libVdrWin32.so", "_pykel_zt2025": "libNoltWin32.so"}  # fmt: skip


def on_the_standin(search):
    """What the scripts above print after an accepted call, made with `search` on
    LD_LIBRARY_PATH: the four stand-in files loaded, their folder first on LD_LIBRARY_PATH, and
    every module of ONE_OF_EACH reaching its stand-in library."""
    return {
        "standins": sorted(os.path.join(STANDIN, lib) for lib in LIBS.values()),
        "search": STANDIN + ":" + search,
        **{name: os.path.join(STANDIN, LIBS[name]) for name in ONE_OF_EACH},
    }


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
    asked = child(ASK_BETWEEN_IMPORTS, env, "ask", ",".join(before), *ONE_OF_EACH)
    unasked = child(ASK_BETWEEN_IMPORTS, env, "no", ",".join(before), *ONE_OF_EACH)
    assert asked["raised"] == ["ImportError", REFUSED % (taken_from(other_engine, taken), STANDIN)]
    assert asked["after"]["standins"] == []
    assert asked["after"]["search"] == other_engine
    assert asked["after"] == unasked["after"]
    assert asked["after"]["_pykelqor"] == os.path.join(other_engine, "libKelvora_QOR.so")


@pytest.mark.parametrize(
    "before_load,action,soname,file",
    [
        # Another thread imports an engine module between the check and the first load: its
        # engine comes before the stand-in's among the loaded libraries.
        ("libKelvora_QOR.so", "import _pykelqor", "libKelvora_QOR.so", "libKelvora_QOR.so"),
        # ... or once the call has loaded two stand-in libraries.
        ("libVdrWin32.so", "import _pykelqor2025", "libVdrWin32.so", "libVdrWin32.so"),
        # Another engine loaded by its file before the stand-in's of the same name: a lookup by
        # the name finds it first.
        ("libKelvora_QOR.so", "load", "libKelvora_QOR.so", "libKelvora_QOR.so"),
        # ... from a file of another name, whose soname is the stand-in's.
        ("libKelvora_QOR.so", "load", "libKelvora_QOR.so", "libengine.so.3"),
    ],
)
def test_another_engine_loaded_during_the_call_is_refused(
    before_load, action, soname, file, other_engine
):
    """Another engine of one of the four names, loaded while the call loads the stand-in, before
    the stand-in's library of that name: the call gives back what it loaded and raises
    ImportError as where that engine was loaded before it, LD_LIBRARY_PATH is left alone, and
    the modules imported after it bind what they would have bound without it."""
    shutil.copy(os.path.join(other_engine, "libKelvora_QOR.so"), other_engine + "/libengine.so.3")
    env = clean_env(LD_LIBRARY_PATH=other_engine)
    if action == "load":
        action = "load " + os.path.join(other_engine, file)
    # What pykel._pykelqor binds afterwards: the other engine's libKelvora_QOR.so, by whatever
    # file name it was loaded under.
    binds = {**LIBS, "_pykelqor": file if soname == "libKelvora_QOR.so" else "libKelvora_QOR.so"}
    args = (os.path.join(STANDIN, before_load), action, *ONE_OF_EACH)
    asked = child(RACE, env, "ask", *args)
    unasked = child(RACE, env, "no", *args)
    listed = "%s is already loaded from %s" % (soname, os.path.join(other_engine, file))
    assert asked["raised"] == ["ImportError", REFUSED % (listed, STANDIN)]
    assert asked["after"]["standins"] == []
    assert asked["after"]["search"] == other_engine
    assert asked["after"] == unasked["after"]
    assert asked["after"]["_pykelqor"] == os.path.join(other_engine, binds["_pykelqor"])


@pytest.mark.parametrize("file", ["libKelvora_QOR.so", "libengine.so.3"])
def test_another_engine_loaded_by_its_file_after_the_standins_changes_nothing(file, other_engine):
    """Another libKelvora_QOR.so (or a file of another name whose soname is that), loaded by its
    file while the call loads the stand-in, once the stand-in's libKelvora_QOR.so is loaded: a
    lookup by the name finds the stand-in's first, so the call is accepted and the modules
    imported after it bind the stand-in."""
    shutil.copy(os.path.join(other_engine, "libKelvora_QOR.so"), other_engine + "/libengine.so.3")
    trigger = os.path.join(STANDIN, "libKelvora_ZT.so")
    action = "load " + os.path.join(other_engine, file)
    got = child(RACE, clean_env(LD_LIBRARY_PATH=other_engine), "ask", trigger, action, *ONE_OF_EACH)
    assert got == {"raised": None, "after": on_the_standin(other_engine)}


def crafted_elf(path):
    """Writes a 64-bit ELF header whose one program header, a dynamic segment, claims 2**62
    bytes: a size that no file has."""
    header = struct.pack(
        "<16sHHIQQQIHHHHHH", b"\x7fELF\x02\x01\x01", 3, 62, 1, 0, 64, 0, 0, 64, 56, 1, 0, 0, 0
    )
    segment = struct.pack("<IIQQQQQQ", 2, 6, 0, 0, 0, 1 << 62, 1 << 62, 8)  # PT_DYNAMIC
    path.write_bytes(header + segment)
    return str(path)


@pytest.mark.parametrize("mapped", ["another engine", "crafted header"])
def test_a_file_mapped_as_data_changes_nothing(mapped, other_engine, tmp_path):
    """A file mapped as data before the call (another engine's libVdrWin32.so, or a file whose
    ELF header claims a segment larger than any file) is not loaded, and no module binds it: the
    call is accepted and the modules imported after it bind the stand-in."""
    if mapped == "another engine":
        file = os.path.join(other_engine, "libVdrWin32.so")
    else:
        file = crafted_elf(tmp_path / "header.bin")
    got = child(MAPPED_THEN_ASKED, clean_env(LD_LIBRARY_PATH=other_engine), file, *ONE_OF_EACH)
    assert got == {"raised": None, "after": on_the_standin(other_engine)}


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
# holding the package is put first on sys.path: PYTHONPATH cannot name a folder holding ':'),
# where argv[2] is 'replace' twice, the copy's stand-in files replaced between the calls as a
# reinstall replaces them (new files at the same paths): what the last call raised, the files of
# the copy's stand-in then mapped (as /proc/self/maps names them, but a newline, which it writes
# as \012), LD_LIBRARY_PATH.
ASK_A_COPY = r"""
import shutil
sys.path.insert(0, os.path.dirname(os.path.dirname(sys.argv[1])))
import pykel
assert os.path.dirname(pykel.__file__) == os.path.dirname(sys.argv[1]), pykel.__file__
def ask():
    try:
        pykel.use_standin()
    except Exception as e:
        return [type(e).__name__, str(e), getattr(e, 'path', None)]
if sys.argv[2:] == ['replace']:
    assert ask() is None
    for name in os.listdir(sys.argv[1]):
        path = os.path.join(sys.argv[1], name)
        shutil.copy(path, path + '.new')
        os.replace(path + '.new', path)
raised = ask()
folder = sys.argv[1].replace('\n', '\\012') + os.sep
loaded = sorted({l.rstrip('\n').split(None, 5)[5].replace('\\012', '\n')
                 for l in open('/proc/self/maps') if folder in l})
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


@pytest.mark.parametrize(
    "folder,replace",
    [
        # /proc/self/maps writes the newline as \012: the call must not take its own files for
        # others.
        ("a\nb", False),
        # The files the first call loaded are deleted, and still loaded: the second call finds
        # them under the names as before.
        ("pkg", True),
    ],
    ids=["newline in the path", "files replaced between two calls"],
)
def test_a_copy_of_the_package_is_accepted(folder, replace, tmp_path):
    standin, _ = standin_copy(tmp_path, folder=folder)
    got = child(ASK_A_COPY, clean_env(), standin, *(["replace"] if replace else []))
    suffix = " (deleted)" if replace else ""
    files = sorted(os.path.join(standin, lib) + suffix for lib in LIBS.values())
    assert got == {"raised": None, "loaded": files, "search": standin}


# Asks for the stand-in with the loader's lookup made to raise the exception argv[1] at its
# argv[2]-th call after the four stand-in libraries are loaded: what the call raised, the
# stand-in files then loaded, LD_LIBRARY_PATH.
LOOKUP_RAISES = """
import builtins
import pykel
load, lookup = pykel._Loader.load, pykel._Loader.lookup
last = os.path.join(os.path.dirname(pykel.__file__), 'standin', 'libNoltWin32.so')
calls = None
def loading(self, name):
    global calls
    lib = load(self, name)
    if name == last:
        calls = 0
    return lib
def raising(self, name):
    global calls
    if calls is not None:
        calls += 1
        if calls == int(sys.argv[2]):
            raise getattr(builtins, sys.argv[1])('lookup of ' + name)
    return lookup(self, name)
pykel._Loader.load, pykel._Loader.lookup = loading, raising
try:
    pykel.use_standin()
    raised = None
except BaseException as e:
    raised = [type(e).__name__, str(e)]
print(json.dumps({'raised': raised, 'standins': standins(),
                  'search': os.environ.get('LD_LIBRARY_PATH')}))
"""


@pytest.mark.parametrize(
    "exception,call,name",
    [
        # The first lookup, by the name.
        ("RuntimeError", 1, "libKelvora_QOR.so"),
        # The second, by the stand-in's file, while the first one's handle is held.
        ("KeyboardInterrupt", 2, os.path.join(STANDIN, "libKelvora_QOR.so")),
    ],
    ids=["RuntimeError at the first lookup", "KeyboardInterrupt at the second"],
)
def test_what_the_check_after_loading_raises_gives_back_the_standin(exception, call, name):
    """An exception in the check after loading propagates, and the call gives back every
    stand-in library it loaded and every handle its lookups took: no stand-in file stays
    loaded."""
    got = child(LOOKUP_RAISES, clean_env(), exception, str(call))
    assert got == {"raised": [exception, "lookup of " + name], "standins": [], "search": None}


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


# A library whose constructor waits, up to 10 s, for a file that a Python thread of the process
# makes, then records in the environment whether it came: a library loaded while the loading
# thread holds the interpreter's lock waits in vain.
WAITS_FOR_PYTHON = r"""
#include <cstdlib>
#include <unistd.h>
__attribute__((constructor)) static void wait_for_python() {
    const char *flag = std::getenv("PYKEL_TEST_FLAG");
    for (int i = 0; i < 1000 && access(flag, F_OK) != 0; i++) usleep(10000);
    setenv("PYKEL_TEST_SEEN", access(flag, F_OK) == 0 ? "yes" : "no", 1);
}
"""

# Asks the copy of the package whose stand-in folder is argv[1] for the stand-in while a thread
# makes the file argv[2] a moment later: what the call raised, and whether the library saw it.
ASK_WHILE_A_THREAD_RUNS = """
import ctypes, threading, time
sys.path.insert(0, os.path.dirname(os.path.dirname(sys.argv[1])))
import pykel
def make_flag():
    time.sleep(0.3)
    open(sys.argv[2], 'w').close()
threading.Thread(target=make_flag).start()
try:
    pykel.use_standin()
    raised = None
except Exception as e:
    raised = [type(e).__name__, str(e)]
getenv = ctypes.CDLL(None).getenv
getenv.restype = ctypes.c_char_p
print(json.dumps({'raised': raised, 'seen': getenv(b'PYKEL_TEST_SEEN').decode()}))
"""


def test_the_call_lets_other_threads_run_while_the_loader_works(tmp_path):
    """A stand-in library's constructor that waits for another thread of the process: the call
    does not hold the interpreter's lock while the loader runs it, so the thread runs."""
    if shutil.which("g++") is None:
        pytest.skip("needs g++")
    standin, _ = standin_copy(tmp_path)
    source = tmp_path / "waits.cpp"
    source.write_text(WAITS_FOR_PYTHON)
    subprocess.run(
        ["g++", "-shared", "-fPIC", "-o", os.path.join(standin, "libNoltWin32.so"),
         "-Wl,-soname,libNoltWin32.so", str(source)],
        check=True,
    )  # fmt: skip
    flag = str(tmp_path / "flag")
    got = child(ASK_WHILE_A_THREAD_RUNS, clean_env(PYKEL_TEST_FLAG=flag), standin, flag)
    assert got == {"raised": None, "seen": "yes"}
