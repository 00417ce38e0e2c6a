"""tools/engine_installed.sh and tools/without_loader_cache.sh, which run a command on this
machine as it is elsewhere, in a private mount namespace: the command runs as the caller's own
user and group, finds ldconfig where a user's PATH leaves it out, is stopped with the script,
and a machine without a loader cache is told apart from one with it."""

import os
import signal
import subprocess
import sys
import time

import pytest

from loader import ROOT

ENGINE_INSTALLED = os.path.join(ROOT, "tools", "engine_installed.sh")
WITHOUT_CACHE = os.path.join(ROOT, "tools", "without_loader_cache.sh")
SKIPPED = 200
NO_NAMESPACE = "skipped: no mount namespace can be made here"

# A user's PATH: this one without its sbin folders, where ldconfig usually lies.
USER_PATH = os.pathsep.join(
    p for p in os.environ["PATH"].split(os.pathsep) if not p.rstrip("/").endswith("sbin")
)


def tool_env(tmp_path):
    """The environment of a tool run: a user's PATH, the package of this run (its folder from
    the interpreter's environment, and PYTHONPATH where the run tests a build in place), and the
    tool's work folder under tmp_path."""
    return dict(os.environ, PATH=USER_PATH, VENV=sys.prefix, TMPDIR=str(tmp_path))


def run_tool(tool, *command, tmp_path, skips=True):
    """Runs a tool; skips the test where the tool does not apply here, saying why (with
    `skips` False, only where no namespace can be made)."""
    done = subprocess.run(
        [tool, *command], capture_output=True, text=True, env=tool_env(tmp_path), timeout=120
    )
    if done.returncode == SKIPPED and (skips or NO_NAMESPACE in done.stdout):
        pytest.skip(done.stdout.strip())
    return done


@pytest.mark.parametrize(
    "tool", [[ENGINE_INSTALLED, "cache"], [ENGINE_INSTALLED, "default-dir"], [WITHOUT_CACHE]],
    ids=["engine in the cache", "engine in a default directory", "without a loader cache"],
)  # fmt: skip
def test_the_command_runs_as_the_caller(tool, tmp_path):
    done = run_tool(*tool, "sh", "-c", "id -u; id -g", tmp_path=tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr
    assert done.stdout.splitlines()[-2:] == [str(os.getuid()), str(os.getgid())]
    assert os.listdir(tmp_path) == []  # the work folder is removed


def test_without_a_loader_cache_the_cache_mode_is_skipped_saying_why(tmp_path):
    done = run_tool(
        WITHOUT_CACHE, "sh", "-c", "test ! -e /etc/ld.so.cache && exec \"$0\" cache true",
        ENGINE_INSTALLED, tmp_path=tmp_path, skips=False,
    )  # fmt: skip
    assert done.returncode == SKIPPED, done.stdout + done.stderr
    assert done.stdout == (
        "skipped: the loader of this machine has no cache (/etc/ld.so.cache is missing)\n"
    )


# engine_installed.sh in the mode that applies on a machine without a loader cache too.
@pytest.mark.parametrize("tool", [[ENGINE_INSTALLED, "default-dir"], [WITHOUT_CACHE]],
                         ids=["engine_installed", "without_loader_cache"])  # fmt: skip
def test_a_stopped_tool_stops_its_command(tool, tmp_path):
    """SIGTERM, as a time limit sends it: the command and what it started stop too, the work
    folder is removed, and the script exits with the command's status (killed by SIGTERM)."""
    pids = tmp_path / "pids"
    script = "sleep 120 & echo $$ $! > %s; wait" % pids
    work = tmp_path / "work"
    work.mkdir()
    with subprocess.Popen(
        [*tool, "sh", "-c", script], stdout=subprocess.PIPE, text=True, env=tool_env(work)
    ) as proc:
        try:
            started = wait_for_pids(proc, pids)
            proc.send_signal(signal.SIGTERM)
            assert proc.wait(timeout=30) == 128 + signal.SIGTERM
        finally:
            proc.kill()
    for pid in started:
        assert not running(pid), pid
    assert os.listdir(work) == []


def wait_for_pids(proc, pids):
    """The pids the command wrote, once it has; skips where the tool cannot run here."""
    deadline = time.monotonic() + 60
    while proc.poll() is None and time.monotonic() < deadline:
        if pids.exists() and pids.read_text().endswith("\n"):
            return [int(p) for p in pids.read_text().split()]
        time.sleep(0.05)
    if proc.poll() == SKIPPED:
        pytest.skip(proc.stdout.read().strip())
    raise AssertionError("the command did not start")


def running(pid):
    """Whether the process pid runs (exists and is not a zombie waiting to be reaped)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False
