"""Runs a command on this machine as it is elsewhere, and what the tools and tests that do so share.

    python3 tools/namespace.py [--work] SETUP COMMAND [ARGUMENTS...]
    python3 tools/namespace.py skip REASON
    python3 tools/namespace.py ldconfig
    python3 tools/namespace.py folders-without NAME...
    python3 tools/namespace.py skipped-status

The first form runs the shell code SETUP as the root of a private mount namespace (in the
current folder; with --work, a temporary folder of its own is $NS_WORK, removed afterwards),
then COMMAND in that mount namespace, as the caller's own user and group, in a PID namespace of
its own. It exits with the command's status, or 128 plus the number of the signal that ended it;
with SKIPPED, saying why, where no such namespace can be made here; with SETUP's status where
SETUP fails (the command does not run then).

When it has exited, no process that the command started is still running: the command's first
process in its PID namespace (below, "the init") ends with the command, and the kernel then ends
every other process in the namespace before the init's parent learns of its end. The command
keeps this process's group, so it stays in the terminal's foreground: it reads the terminal and
Ctrl-C reaches it as without this runner. TERM, INT and HUP sent to this process by another are
brought to the command (a PID namespace's init ignores signals it does not handle, and unshare
--fork passes none on): they are blocked from this script's first line, so none is lost, and
written down a pipe to the init, which sends them to the command. Those the terminal sends to
the whole foreground group reach the command by themselves and are not sent again. Where this
process ends without that (SIGKILL), the pipe closes and the init ends, and with it the command.

The other forms print ldconfig's path, the folders the machine's loader cache lists but those
holding a library of one of the names, or the exit status of a run that does not apply here; or
print "skipped: REASON" and exit with that status.

/proc is the PID namespace's own, so that the numbers a process sees in it are those it knows
other processes by.
"""

import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile

# The exit status of a run that does not apply on this machine (CI shows the step as skipped).
SKIPPED = 200
# Where ldconfig lies when PATH does not name it: a user's PATH often leaves out these.
SBIN = ("/usr/local/sbin", "/usr/sbin", "/sbin")
# The loader's cache, which a machine may lack (NixOS-style systems, some minimal images).
LOADER_CACHE = "/etc/ld.so.cache"
# The signals brought to the command, and the code of one the kernel sends (a terminal's).
FORWARDED = {signal.SIGTERM, signal.SIGINT, signal.SIGHUP}
SI_KERNEL = 0x80
HERE = os.path.abspath(__file__)


def ldconfig():
    """ldconfig's path, from PATH or else the sbin folders; None where the machine has none."""
    return shutil.which("ldconfig") or shutil.which("ldconfig", path=os.pathsep.join(SBIN))


def folders_without(names):
    """The folders the machine's loader cache lists, but those that hold a library of one of the
    file names `names`: a cache made of them finds everything else as before."""
    listed = subprocess.run([ldconfig(), "-p"], capture_output=True, text=True).stdout
    folders, holding = set(), set()
    for line in listed.splitlines():
        if "=>" not in line:
            continue
        name, path = line.split()[0], line.rsplit("=>", 1)[1].strip()
        folders.add(os.path.dirname(path))
        if name in names:
            holding.add(os.path.dirname(path))
    return sorted(folders - holding)


def command(setup, work=False):
    """The command prefix that runs a command through this runner after the shell code `setup`."""
    return [sys.executable, "-I", "-S", HERE] + (["--work"] if work else []) + [setup]


def _chain(init):
    """The mount namespace (as the root of a user namespace), the setup, then a user namespace
    nested in it that maps the caller's user and group back, and a PID namespace with a /proc of
    its own (in a copy of the mount namespace): its first process runs `init`."""
    ids = (os.getuid(), os.getgid())
    nested = "exec unshare --user --map-user=%d --map-group=%d" % ids
    nested += " --pid --fork --kill-child --mount --mount-proc"
    script = 'set -e; eval "$NS_SETUP"; %s "$@"' % nested
    return ["unshare", "--mount", "--map-root-user", "sh", "-c", script, "sh"] + init


def unavailable():
    """Why no such namespace can be made here, or None where one can."""
    if shutil.which("unshare") is None:
        return "needs unshare"
    probe = subprocess.run(
        _chain(["true"]), capture_output=True, text=True, env=dict(os.environ, NS_SETUP="")
    )
    if probe.returncode != 0:
        return probe.stderr.strip() or "unshare failed with status %d" % probe.returncode
    return None


def _status(code):
    """An exit code as a shell gives it: 128 plus the number of the signal that ended a process."""
    return 128 - code if code < 0 else code


def _pending():
    """A forwarded signal already pending, or None."""
    pending = signal.sigpending() & FORWARDED
    return min(pending) if pending else None


def run(setup, argv, work):
    """The runner's own process, outside the namespaces; FORWARDED and SIGCHLD are blocked."""
    why = unavailable()
    if why:
        print("skipped: no mount namespace can be made here: %s" % why, flush=True)
        return SKIPPED
    pending = _pending()
    if pending:
        return 128 + pending
    folder = tempfile.mkdtemp() if work else ""
    try:
        relay_read, relay = os.pipe()
        os.set_blocking(relay, False)
        os.set_inheritable(relay_read, True)
        # The command starts with the signals blocked that this process's caller blocked.
        kept = ",".join(str(int(s)) for s in ORIGINAL_MASK)
        init = [sys.executable, "-I", "-S", HERE, "--init", str(relay_read), kept or "-"]
        env = dict(os.environ, NS_SETUP=setup, NS_WORK=folder)
        child = subprocess.Popen(_chain(init + argv), env=env, close_fds=False)
        os.close(relay_read)
        while True:
            info = signal.sigwaitinfo(FORWARDED | {signal.SIGCHLD})
            if info.si_signo == signal.SIGCHLD:
                if child.poll() is not None:
                    break
            elif info.si_code != SI_KERNEL:
                try:
                    os.write(relay, bytes([info.si_signo]))
                except OSError:  # the init has ended, or too many signals wait in the pipe
                    pass
        return _status(child.returncode)
    finally:
        if folder:
            shutil.rmtree(folder, ignore_errors=True)


def init(relay, kept, argv):
    """The first process of the PID namespace: starts the command, sends it what arrives through
    `relay`, reaps every process left to it, and ends with the command, whose status it ends with.
    FORWARDED stay blocked here: the command gets them only through the relay."""
    os.set_inheritable(relay, False)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGCHLD})
    wake, woken = os.pipe()
    os.set_blocking(woken, False)
    signal.set_wakeup_fd(woken)
    signal.signal(signal.SIGCHLD, lambda signum, frame: None)
    env = {k: v for k, v in os.environ.items() if k not in ("NS_SETUP", "NS_WORK")}
    if select.select([relay], [], [], 0)[0]:
        sent = os.read(relay, 1)  # stopped before the command started: it does not start
        return 128 + sent[0] if sent else 128 + signal.SIGKILL
    try:
        pid = os.posix_spawnp(
            argv[0], argv, env, setsigmask=kept, setsigdef=(signal.SIGPIPE, signal.SIGXFSZ)
        )
    except OSError as e:
        sys.stderr.write("%s: %s\n" % (argv[0], e.strerror))
        return 127 if isinstance(e, FileNotFoundError) else 126
    while True:
        ready = select.select([wake, relay], [], [])[0]
        if relay in ready:
            sent = os.read(relay, 64)
            if not sent:  # the runner is gone without the command's end: end everything
                return 128 + signal.SIGKILL
            for signum in sent:
                try:
                    os.kill(pid, signum)
                except ProcessLookupError:
                    pass
        if wake in ready:
            os.read(wake, 4096)
            while True:
                try:
                    ended, waitstatus = os.waitpid(-1, os.WNOHANG)
                except ChildProcessError:
                    break
                if ended == 0:
                    break
                if ended == pid:
                    return _status(os.waitstatus_to_exitcode(waitstatus))


def main(argv):
    if argv[1:2] == ["--init"]:
        kept = set() if argv[3] == "-" else {int(s) for s in argv[3].split(",")}
        os._exit(init(int(argv[2]), kept, argv[4:]))
    if argv[1:2] == ["skip"] and len(argv) == 3:
        print("skipped: %s" % argv[2])
        return SKIPPED
    if argv[1:] == ["skipped-status"]:
        print(SKIPPED)
        return 0
    if argv[1:] == ["ldconfig"]:
        found = ldconfig()
        if found:
            print(found)
        return 0 if found else 1
    if argv[1:2] == ["folders-without"]:
        for folder in folders_without(argv[2:]):
            print(folder)
        return 0
    work = argv[1:2] == ["--work"]
    rest = argv[2:] if work else argv[1:]
    if len(rest) < 2:
        sys.stderr.write(__doc__)
        return 2
    return run(rest[0], rest[1:], work)


if __name__ == "__main__":
    # First, before anything is made or started: a signal sent from now on waits to be handled.
    ORIGINAL_MASK = signal.pthread_sigmask(signal.SIG_BLOCK, FORWARDED | {signal.SIGCHLD})
    sys.exit(main(sys.argv))
