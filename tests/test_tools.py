"""The project's tools.

tools/pins.py, which tells pip what to install into a fresh environment, on every Python the
package supports: it reads pyproject.toml with the standard library's tomllib and, where there
is none (Python 3.10), with the TOML reader pip carries, before anything is installed.

tools/check_venv.py, which stops every Makefile target and tool that uses an environment made
earlier with another interpreter than the one asked for. bench/run.py, which shows a failed
build's output."""

import json
import os
import platform
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
PINS = ROOT / "tools" / "pins.py"
CHECK_VENV = ROOT / "tools" / "check_venv.py"
BENCH_RUN = ROOT / "bench" / "run.py"

# Runs pins.py as a script in an interpreter where the modules named in argv[1] (comma
# separated) cannot be imported: with "tomllib", the interpreter is as Python 3.10 is.
HIDING = """import runpy, sys
for name in sys.argv[1].split(","):
    sys.modules[name] = None
sys.argv = sys.argv[2:]
runpy.run_path(sys.argv[0], run_name="__main__")
"""


def run_pins(*args, hide=None):
    command = [sys.executable]
    if hide:
        command += ["-c", HIDING, hide]
    return subprocess.run(command + [str(PINS), *args], capture_output=True, text=True)


@pytest.mark.parametrize("name", ["test", "lint", "build-tools"])
def test_pins_are_the_same_without_tomllib(name):
    found = run_pins(name)
    assert found.returncode == 0, found.stderr
    lines = found.stdout.splitlines()
    assert lines
    for line in lines:
        assert re.fullmatch(r"[A-Za-z0-9_.-]+==[0-9][0-9A-Za-z.]*", line), line
    without = run_pins(name, hide="tomllib")
    assert without.returncode == 0, without.stderr
    assert without.stdout == found.stdout


def test_pins_prints_several_lists_one_after_the_other():
    both = run_pins("test", "build-tools")
    assert both.returncode == 0, both.stderr
    assert both.stdout == run_pins("test").stdout + run_pins("build-tools").stdout


@pytest.mark.parametrize(
    "args, hide, message",
    [
        pytest.param(["nothing"], None, "has no list named 'nothing'", id="unknown"),
        pytest.param(
            ["nothing"], "tomllib", "has no list named 'nothing'", id="unknown-no-tomllib"
        ),
        pytest.param(["test"], "tomllib,pip", "or pip on Python 3.10", id="no-toml-reader"),
        pytest.param([], None, "Prints the pinned requirements", id="no-name"),
        pytest.param(["test", "nothing"], None, "has no list named 'nothing'", id="one-unknown"),
    ],
)
def test_pins_refuses_with_a_message(args, hide, message):
    done = run_pins(*args, hide=hide)
    assert done.returncode == 1
    assert done.stdout == ""
    assert message in done.stderr
    assert "Traceback" not in done.stderr


# ---- an environment made with another interpreter ----------------------------------------------


def identity(python):
    """The real file of the interpreter python stands for, as the check compares it."""
    done = subprocess.run(
        [str(python), str(CHECK_VENV), "--identity"], capture_output=True, text=True
    )
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def make_venv(python, path, *options):
    subprocess.run(
        [str(python), "-m", "venv", "--without-pip", *options, str(path)],
        check=True,
        capture_output=True,
    )
    return path


def tree(path):
    """Every file of a folder with its contents (a link's target): to see that none changed."""
    found = {}
    for folder, _, files in os.walk(path):
        for name in files:
            file = os.path.join(folder, name)
            found[file] = os.readlink(file) if os.path.islink(file) else Path(file).read_bytes()
    return found


@pytest.fixture(scope="module")
def pythons(tmp_path_factory):
    """This interpreter, an environment made with it and another interpreter with its own
    environment. The other one is this interpreter's build installed at another path (its file
    copied, beside a link to its lib folder, where it finds its libraries), which the check
    must tell from this one just as it tells a second installation: so the tests need nothing
    the machine may lack."""
    tmp = tmp_path_factory.mktemp("pythons")
    this = identity(sys.executable)
    prefix = Path(sys.base_prefix)
    other = tmp / "other" / "bin" / "python3"
    other.parent.mkdir(parents=True)
    shutil.copy2(this["executable"], other)
    (tmp / "other" / "lib").symlink_to(prefix / "lib")
    runs = subprocess.run([str(other), "-c", "import venv"], capture_output=True, text=True)
    if runs.returncode != 0:
        pytest.skip("this interpreter does not run from a copy of its file: %s" % runs.stderr)
    # The copy is an interpreter of its own: its file, not the one it was copied from.
    other_id = {"executable": os.path.realpath(other), "version": platform.python_version()}
    assert identity(other) == other_id
    # A wrapper that runs this interpreter, as a pyenv shim does.
    shim = tmp / "shim" / "python3"
    shim.parent.mkdir()
    shim.write_text('#!/bin/sh\nexec "%s" "$@"\n' % sys.executable)
    shim.chmod(0o755)
    return {
        "this": sys.executable,
        "other": str(other),
        "shim": str(shim),
        "this_venv": make_venv(sys.executable, tmp / "this-venv"),
        "copies_venv": make_venv(sys.executable, tmp / "copies-venv", "--copies"),
        "other_venv": make_venv(other, tmp / "other-venv"),
        "missing_venv": tmp / "not-made",
        "ids": {"this": this, "other": other_id},
    }


def check_venv(python, venv):
    return subprocess.run(
        [python, str(CHECK_VENV), str(venv), python], capture_output=True, text=True
    )


@pytest.mark.parametrize(
    "python, venv",
    [
        ("this", "this_venv"),
        ("this", "copies_venv"),  # the environment's interpreter is a copy of this one
        ("shim", "this_venv"),
        ("other", "other_venv"),
        ("other", "missing_venv"),  # nothing made yet: the caller makes it
    ],
)
def test_check_venv_passes_silently_with_the_same_interpreter(pythons, python, venv):
    done = check_venv(pythons[python], pythons[venv])
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")


@pytest.mark.parametrize(
    "python, venv, made", [("other", "this_venv", "this"), ("this", "other_venv", "other")]
)
def test_check_venv_stops_on_another_interpreter(pythons, python, venv, made):
    before = tree(pythons[venv])
    done = check_venv(pythons[python], pythons[venv])
    assert done.returncode == 1 and done.stdout == ""
    asked = "other" if made == "this" else "this"
    assert done.stderr.splitlines() == [
        "The environment %s was made with another interpreter than the one asked for."
        % pythons[venv],
        "  made with: %s (Python %s)"
        % (pythons["ids"][made]["executable"], pythons["ids"][made]["version"]),
        "  asked for: PYTHON=%s, which is %s (Python %s)"
        % (pythons[python], pythons["ids"][asked]["executable"], pythons["ids"][asked]["version"]),
        "It is left as it is. Remove it (rm -rf %s) to have it made again with the interpreter "
        "asked for, or pass another VENV=... for an environment of its own." % pythons[venv],
    ]
    assert tree(pythons[venv]) == before


def test_check_venv_stops_where_the_environment_does_not_run(pythons, tmp_path):
    # Its base interpreter is gone: the link dangles, and pyvenv.cfg tells what it was.
    venv = tmp_path / "venv"
    (venv / "bin").mkdir(parents=True)
    (venv / "bin" / "python").symlink_to(tmp_path / "gone" / "python3.9")
    (venv / "pyvenv.cfg").write_text("home = %s\nversion = 3.9.1\n" % (tmp_path / "gone"))
    before = tree(venv)
    done = check_venv(pythons["this"], venv)
    assert done.returncode == 1
    assert "its own,\n%s, does not run (No such file or directory)" % (venv / "bin" / "python") in (
        done.stderr
    )
    assert "made with (its pyvenv.cfg): %s (Python 3.9.1)" % (tmp_path / "gone") in done.stderr
    assert "Remove it (rm -rf %s)" % venv in done.stderr
    assert tree(venv) == before


# Python 3.10 names the interpreter of an environment made with --copies by the copy itself:
# identity() then takes the base interpreter from the folder pyvenv.cfg's home names, where
# python or python3 may well be another interpreter than this version's. The child fakes such
# an environment on this interpreter, whatever its version: its prefix and its interpreter's
# file are those of the fake environment, as they are on Python 3.10.
FAKE_COPIES_VENV = """import json, runpy, sys
check = runpy.run_path(sys.argv[1])
sys.prefix = sys.argv[2]
sys.executable = sys._base_executable = sys.argv[3]
print(json.dumps(check["identity"]()))
"""


@pytest.mark.parametrize(
    "own_name, others",
    [
        ("python", ["python"]),  # the home folder's python is another interpreter
        ("python3", ["python3", "python"]),
    ],
)
def test_identity_of_a_copies_venv_is_the_versioned_interpreter_of_its_home(
    pythons, tmp_path, own_name, others
):
    home = tmp_path / "home"
    home.mkdir()
    version = "python%d.%d" % sys.version_info[:2]
    (home / version).symlink_to(pythons["ids"]["this"]["executable"])
    for name in others:
        (home / name).write_text('#!/bin/sh\nexec /nowhere/python2 "$@"\n')
        (home / name).chmod(0o755)
    venv = tmp_path / "venv"
    (venv / "bin").mkdir(parents=True)
    (venv / "bin" / own_name).write_bytes(b"")  # the copy: only its name and place count
    (venv / "pyvenv.cfg").write_text("home = %s\ninclude-system-site-packages = false\n" % home)
    done = subprocess.run(
        [sys.executable, "-c", FAKE_COPIES_VENV, str(CHECK_VENV), venv, venv / "bin" / own_name],
        capture_output=True,
        text=True,
    )
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout) == pythons["ids"]["this"]


def run_make(target, python, venv, path=None):
    # A make that runs this test passes its own command line down through the first three. The
    # sanitizer build's runtimes and options are for the package, not for make and the tools.
    dropped = ("MAKEFLAGS", "MFLAGS", "MAKELEVEL", "LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS")
    env = {k: v for k, v in os.environ.items() if k not in dropped}
    if path:
        env["PATH"] = "%s%s%s" % (path, os.pathsep, env.get("PATH", ""))
    return subprocess.run(
        [shutil.which("make"), "-C", str(ROOT), target, "PYTHON=" + python, "VENV=" + str(venv)],
        capture_output=True,
        text=True,
        env=env,
        timeout=300,
    )


# A PYTHON that cannot be run at all is named, with why, by every target and tool that runs the
# check, before anything is made: not left to make's report of a command it could not start.
NOT_RUNNABLE = "PYTHON must be a command on PATH, or a path, that runs the interpreter wanted."
PYENV_SHIM = """#!/bin/sh
echo "pyenv: python3.12: command not found" >&2
echo >&2
echo "The \\`python3.12' command exists in these Python versions:" >&2
exit 127
"""


@pytest.fixture(scope="module")
def unrunnable(tmp_path_factory):
    """PYTHON as given, and the lines the check says of it, for each way it cannot be run."""
    tmp = tmp_path_factory.mktemp("unrunnable")
    # A pyenv shim whose global version lacks the one named: it exists, and fails at once.
    shim = tmp / "shims" / "python3.12"
    shim.parent.mkdir()
    shim.write_text(PYENV_SHIM)
    shim.chmod(0o755)
    shim_says = [
        "pyenv: python3.12: command not found",
        "",
        "The `python3.12' command exists in these Python versions:",
    ]
    # An interpreter the user may not run (no one may, root included: no execute bit).
    locked = tmp / "locked" / "python3"
    locked.parent.mkdir()
    locked.write_text('#!/bin/sh\nexec "%s" "$@"\n' % sys.executable)
    locked.chmod(0o644)
    missing = tmp / "missing" / "python3"
    return {
        "path": str(shim.parent),
        "venv": tmp / "not-made",
        "cases": {
            "shim": ("python3.12", ["exit status 127"] + shim_says),
            "shim-path": (str(shim), ["exit status 127"] + shim_says),
            "not-on-path": ("pykel-absent-python3.12", ["no such command on PATH"]),
            "permission": (str(locked), ["permission denied"]),
            "missing-path": (str(missing), ["no such file"]),
        },
    }


@pytest.mark.skipif(shutil.which("make") is None, reason="needs make")
@pytest.mark.parametrize("target", ["test", "sanitize", "lint"])
@pytest.mark.parametrize("case", ["shim", "shim-path", "not-on-path", "permission", "missing-path"])
def test_every_target_names_a_python_that_cannot_be_run(unrunnable, case, target):
    python, (why, *said) = unrunnable["cases"][case]
    done = run_make(target, python, unrunnable["venv"], path=unrunnable["path"])
    assert done.returncode != 0
    expected = ["PYTHON=%s cannot be run: %s" % (python, why), *said, NOT_RUNNABLE]
    lines = done.stderr.splitlines()
    assert lines[: len(expected)] == expected, done.stderr
    assert "Error 127" not in done.stderr
    assert not unrunnable["venv"].exists()


# Every target that uses VENV, including those of the tools (make sanitize and make lint run
# tools/sanitize.sh and tools/lint.sh): each stops before it uses or changes the environment.
# The environment has no pip, so that a target that went on would fail at once.
@pytest.mark.skipif(shutil.which("make") is None, reason="needs make")
@pytest.mark.parametrize(
    "target", ["example", "test", "install", "dev", "bench", "sanitize", "lint"]
)
def test_every_target_stops_on_an_environment_of_another_interpreter(pythons, target):
    venv = pythons["this_venv"]
    before = tree(venv)
    done = run_make(target, pythons["other"], venv)
    assert done.returncode != 0
    assert (
        "The environment %s was made with another interpreter than the one asked for.\n" % venv
        in done.stderr
    )
    assert "asked for: PYTHON=%s" % pythons["other"] in done.stderr
    assert tree(venv) == before


# ---- bench/run.py ------------------------------------------------------------------------------

# A cmake whose configure step passes and whose build fails, as ninja reports a compiler's error:
# on its standard output.
FAILING_CMAKE = """#!/bin/sh
if [ "$1" = --build ]; then
    echo "frame/numpy_import.cpp:19: error: built against numpy headers of another ABI"
    echo "ninja: build stopped: subcommand failed." >&2
    exit 1
fi
"""


def test_bench_shows_why_the_build_failed(tmp_path):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    (bin_dir / "cmake").write_text(FAILING_CMAKE)
    (bin_dir / "cmake").chmod(0o755)
    build = tmp_path / "build"
    env = dict(os.environ, PATH="%s%s%s" % (bin_dir, os.pathsep, os.environ.get("PATH", "")))
    done = subprocess.run(
        [sys.executable, str(BENCH_RUN), "--build-dir", str(build)],
        capture_output=True,
        text=True,
        env=env,
        timeout=60,
    )
    assert done.returncode == 1
    assert "error: built against numpy headers of another ABI" in done.stdout
    assert "ninja: build stopped: subcommand failed." in done.stderr
    assert done.stderr.splitlines()[-1] == (
        "bench/run.py: error: build command failed with exit status 1: cmake --build %s" % build
    )
    assert "Traceback" not in done.stderr


def test_bench_names_a_build_command_that_cannot_run(tmp_path):
    done = subprocess.run(
        [sys.executable, str(BENCH_RUN), "--build-dir", str(tmp_path / "build")],
        capture_output=True,
        text=True,
        env=dict(os.environ, PATH=str(tmp_path)),  # no cmake
        timeout=60,
    )
    assert done.returncode == 1
    assert done.stderr.splitlines() == [
        "bench/run.py: error: cannot run cmake: No such file or directory"
    ]
