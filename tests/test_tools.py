"""tools/pins.py, which tells pip what to install into a fresh environment, on every Python the
package supports: it reads pyproject.toml with the standard library's tomllib and, where there
is none (Python 3.10), with the TOML reader pip carries, before anything is installed."""

import re
import subprocess
import sys
from pathlib import Path

import pytest

PINS = Path(__file__).resolve().parent.parent / "tools" / "pins.py"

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
