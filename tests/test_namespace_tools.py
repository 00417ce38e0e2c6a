"""tools/engine_installed.sh and tools/without_loader_cache.sh, which run a command on this
machine as it is elsewhere, through tools/namespace.py: the command runs as the caller's own
user and group, finds ldconfig where a user's PATH leaves it out, stays in the terminal's
foreground, gets the signals sent to the tool, and nothing it started outlives the tool; a
machine without a loader cache is told apart from one with it, and its /etc is the machine's
but for the cache."""

import itertools
import json
import os
import select
import signal
import subprocess
import sys
import time
import uuid

import pytest

from loader import ROOT, namespace

ENGINE_INSTALLED = os.path.join(ROOT, "tools", "engine_installed.sh")
WITHOUT_CACHE = os.path.join(ROOT, "tools", "without_loader_cache.sh")
NO_NAMESPACE = "skipped: no mount namespace can be made here"
# The two tools, in the modes that apply on a machine without a loader cache too.
STOPPABLE = pytest.mark.parametrize(
    "tool", [[ENGINE_INSTALLED, "default-dir"], [WITHOUT_CACHE]],
    ids=["engine_installed", "without_loader_cache"],
)  # fmt: skip

# A user's PATH: this one without the sbin folders, where ldconfig usually lies.
USER_PATH = os.pathsep.join(
    p for p in os.environ["PATH"].split(os.pathsep) if p.rstrip("/") not in namespace.SBIN
)


def tool_env(tmp_path, **extra):
    """The environment of a tool run: a user's PATH, the package of this run (its folder from
    the interpreter's environment, and PYTHONPATH where the run tests a build in place), and the
    tool's work folder under tmp_path."""
    return {**os.environ, "PATH": USER_PATH, "VENV": sys.prefix, "TMPDIR": str(tmp_path), **extra}


def run_tool(tool, *command, tmp_path, skips=True):
    """Runs a tool; skips the test where the tool does not apply here, saying why (with
    `skips` False, only where no namespace can be made)."""
    done = subprocess.run(
        [tool, *command], capture_output=True, text=True, env=tool_env(tmp_path), timeout=120
    )
    if done.returncode == namespace.SKIPPED and (skips or NO_NAMESPACE in done.stdout):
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
    assert done.returncode == namespace.SKIPPED, done.stdout + done.stderr
    assert done.stdout == (
        "skipped: the loader of this machine has no cache (/etc/ld.so.cache is missing)\n"
    )


def test_engine_installed_says_what_to_run_first_without_the_package(tmp_path):
    done = subprocess.run(
        [ENGINE_INSTALLED, "cache", "true"], capture_output=True, text=True,
        env=tool_env(tmp_path, VENV=str(tmp_path / "none")),
    )  # fmt: skip
    assert done.returncode == 2
    assert done.stderr == (
        "tools/engine_installed.sh: the package is not installed in %s (VENV): run `make "
        "install` first, or name another environment with VENV=...\n" % (tmp_path / "none")
    )


# What a process of the command started carries in its environment from its start: the
# processes still running after the tool has exited are found by it, in any PID namespace.
def still_running(token):
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if token in f.read().split(b"\0"):
                    found.append(int(pid))
        except OSError:  # gone meanwhile, or another user's
            pass
    return found


class Stopped:
    """A tool run whose command prints "started" once it runs, with a token in its environment
    that every process it starts inherits; ended by SIGKILL where a test leaves it running."""

    def __init__(self, tool, script, tmp_path, prefix=()):
        token = "PYKEL_TOOL_RUN=%s" % uuid.uuid4()
        name, value = token.split("=")
        self.token = token.encode()
        self.work = tmp_path / "work"
        self.work.mkdir()
        # The signals sent keep their default action, as for a command run from a terminal,
        # whatever this process's caller ignores (nohup ignores HUP, a shell's background job
        # INT): a command that ignores one ignores it through the tool too.
        defaults = ["env", "--default-signal=HUP,INT,TERM"]
        self.proc = subprocess.Popen(
            [*defaults, *prefix, *tool, "sh", "-c", "echo started; " + script],
            stdout=subprocess.PIPE, env=tool_env(self.work, **{name: value}),
        )  # fmt: skip
        self.shown = b""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()

    def started(self, timeout=0):
        """Whether the command has printed "started" (waiting up to `timeout` seconds for it, or
        until the tool has ended); skips where the tool does not apply here."""
        deadline = time.monotonic() + timeout
        while not self.shown.endswith(b"started\n"):
            left = deadline - time.monotonic()
            if not select.select([self.proc.stdout], [], [], max(left, 0))[0]:
                return False
            line = self.proc.stdout.readline()
            if not line:
                if self.proc.wait() == namespace.SKIPPED:
                    pytest.skip(self.shown.decode().strip())
                return False
            self.shown += line
        return True

    def wait_started(self):
        assert self.started(timeout=60), "the command did not start: %r" % self.shown

    def ended(self, *statuses):
        """The tool ended with one of `statuses`, left no process of the command running and
        removed its work folder."""
        assert self.proc.wait(timeout=60) in statuses
        assert still_running(self.token) == []
        assert os.listdir(self.work) == []


@STOPPABLE
@pytest.mark.parametrize("signum", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP])
def test_a_stopped_tool_leaves_nothing_running(tool, signum, tmp_path):
    """The signal, as a time limit sends it, reaches the command; a child of it that takes a
    moment to honour its own TERM, and one that would run on, end with it; the tool exits with
    the command's status."""
    script = '(trap "sleep 2; exit" TERM; while :; do sleep 0.1; done) & sleep 120 & wait'
    with Stopped(tool, script, tmp_path) as run:
        run.wait_started()
        run.proc.send_signal(signum)
        run.ended(128 + signum)


@STOPPABLE
def test_a_command_that_ends_leaves_nothing_running(tool, tmp_path):
    with Stopped(tool, "sleep 120 & exit 5", tmp_path) as run:
        run.wait_started()
        run.ended(5)


# The system calls that start a process, and how /proc/PID/syscall shows a process making one.
STARTS = {"clone": 56, "fork": 57, "vfork": 58, "clone3": 435}


def test_a_signal_while_the_tool_starts_a_process_reaches_the_command(tmp_path):
    """A TERM that arrives while the tool starts a process, in turn at each start until the
    command runs (strace holds the tool in that one start for half a second, while the process
    started already runs): the tool ends by it, and nothing of the command runs on."""
    try:
        subprocess.run(["strace", "-o", "/dev/null", "true"], check=True, capture_output=True)
    except (OSError, subprocess.CalledProcessError) as e:
        pytest.skip("needs strace, which cannot run here: %s" % e)
    tried = 0
    for name in STARTS:
        for nth in itertools.count(1):
            delay = ["strace", "-o", "/dev/null", "-e", "trace=" + name,
                     "-e", "inject=%s:delay_exit=500000:when=%d" % (name, nth)]  # fmt: skip
            folder = tmp_path / ("%s-%d" % (name, nth))
            folder.mkdir()
            with Stopped([ENGINE_INSTALLED, "default-dir"], "sleep 120 & wait", folder,
                         prefix=delay) as run:  # fmt: skip
                held = held_in_a_start(run)
                os.kill(traced(run), signal.SIGTERM)
                if not held:  # the command ran before this start: each has been tried
                    run.ended(128 + signal.SIGTERM)
                    break
                run.ended(128 + signal.SIGTERM, -signal.SIGTERM)
                tried += 1
    assert tried > 0


def first_number(path):
    with open(path) as f:
        return int(f.read().split()[0])


def traced(run):
    """The pid of the tool that strace, the process `run` started, traces."""
    return first_number("/proc/%d/task/%d/children" % ((run.proc.pid,) * 2))


def held_in_a_start(run):
    """Whether the tool is seen in a start of a process for 0.15 s before the command starts."""
    since = None
    while not run.started():
        try:
            call = first_number("/proc/%d/syscall" % traced(run))
        except (OSError, IndexError, ValueError):  # not yet started, or running
            call = None
        if call not in STARTS.values():
            since = None
        elif since is None:
            since = time.monotonic()
        elif time.monotonic() - since > 0.15:
            return True
        time.sleep(0.01)
    return False


# Reads lines, answers each with "got LINE"; counts the SIGINTs it gets and, at SIGTERM, says how
# many and exits with status 9.
READER = r"""
import os, signal, sys
n = 0
def on_int(signum, frame):
    global n
    n += 1
    print("int", flush=True)
def on_term(signum, frame):
    print("ints=%d" % n, flush=True)
    os._exit(9)
signal.signal(signal.SIGINT, on_int)
signal.signal(signal.SIGTERM, on_term)
print("ready", flush=True)
for line in sys.stdin:
    print("got " + line.strip(), flush=True)
"""


@STOPPABLE
def test_the_command_keeps_the_terminal(tool, tmp_path):
    """The tool run in a terminal, as a shell runs a command: the command reads the terminal,
    Ctrl-C reaches it once, and a TERM sent to the tool reaches it."""
    master, slave = os.openpty()
    with subprocess.Popen(
        ["setsid", "-c", *tool, sys.executable, "-c", READER], stdin=slave, stdout=slave,
        stderr=slave, env=tool_env(tmp_path), close_fds=True,
    ) as proc:  # fmt: skip
        os.close(slave)
        try:
            seen = expect(master, b"ready", proc)
            os.write(master, b"hello\n")
            seen += expect(master, b"got hello", proc)
            os.write(master, b"\x03")
            seen += expect(master, b"int", proc)
            proc.send_signal(signal.SIGTERM)
            seen += expect(master, b"ints=", proc)
            assert proc.wait(timeout=30) == 9
            seen += drain(master)
            assert b"ints=1" in seen
        finally:
            proc.kill()
            os.close(master)


def expect(master, text, proc, timeout=30):
    """What the terminal shows up to `text`; skips where the tool does not apply here."""
    seen = b""
    deadline = time.monotonic() + timeout
    while text not in seen:
        left = deadline - time.monotonic()
        if proc.poll() == namespace.SKIPPED:
            pytest.skip(seen.decode().strip())
        assert left > 0, "%r not shown; the terminal shows %r" % (text, seen)
        if select.select([master], [], [], min(left, 0.5))[0]:
            try:
                seen += os.read(master, 4096)
            except OSError:  # the terminal's other side is closed
                assert proc.poll() is None, (proc.returncode, seen)
    return seen


def drain(master):
    seen = b""
    while select.select([master], [], [], 0)[0]:
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    return seen


# What /etc holds, read by a process: per entry, its device and inode, or, for a link, its target
# and whether it resolves to anything; and the folder's own mode and whether it can be
# written to.
ETC = r"""
import json, os, sys
entries = {}
for name in os.listdir("/etc"):
    path = os.path.join("/etc", name)
    if os.path.islink(path):
        entries[name] = ["link", os.readlink(path), os.path.exists(path)]
    else:
        st = os.stat(path)
        entries[name] = [st.st_dev, st.st_ino]
st = os.stat("/etc")
try:
    open("/etc/written-by-the-test", "w").close()
    os.remove("/etc/written-by-the-test")
    written = True
except OSError:
    written = False
json.dump({"entries": entries, "mode": st.st_mode, "written": written}, open(sys.argv[1], "w"))
"""


def test_without_a_loader_cache_etc_is_the_machines(tmp_path):
    """A machine whose /etc (a tmpfs of the test's, of mode 751) holds an entry whose name
    begins with '..', a relative link that leads out of /etc, a folder, a file and the loader's
    cache: the tool's /etc holds each entry but the cache, resolving to what it resolves to
    outside; it has the same mode and cannot be written to."""
    if namespace.unavailable():
        pytest.skip(namespace.unavailable())
    setup = (
        'mount --rbind /etc "$NS_WORK" && mount -t tmpfs -o mode=751 tmpfs /etc && '
        "echo dots >/etc/..dots && ln -s ../proc/version /etc/relative-link && "
        "mkdir /etc/folder && echo hosts >/etc/hosts && "
        '{ [ ! -e "$NS_WORK/ld.so.cache" ] || cp "$NS_WORK/ld.so.cache" /etc/; } && '
        'umount -l "$NS_WORK"'
    )
    outside, inside = tmp_path / "outside.json", tmp_path / "inside.json"
    script = '"$0" -c "$1" "$2" && "$3" "$0" -c "$1" "$4"'
    done = subprocess.run(
        namespace.command(setup, work=True) + ["sh", "-c", script, sys.executable, ETC,
                                               str(outside), WITHOUT_CACHE, str(inside)],
        capture_output=True, text=True, env=tool_env(tmp_path), timeout=120,
    )  # fmt: skip
    assert done.returncode == 0, done.stdout + done.stderr
    outside, inside = json.loads(outside.read_text()), json.loads(inside.read_text())
    names = {"..dots", "relative-link", "folder", "hosts"}
    assert set(outside["entries"]) - {"ld.so.cache"} == names
    assert outside["entries"]["relative-link"] == ["link", "../proc/version", True]
    assert inside["entries"] == {k: outside["entries"][k] for k in names}
    assert inside["mode"] == outside["mode"] == 0o40751
    assert outside["written"] and not inside["written"]
