"""Stops a command that would use an environment made earlier with another interpreter than the
one asked for.

    PYTHON tools/check_venv.py VENV [NAME]

Run with the interpreter asked for (the Makefile's and the tools' PYTHON; NAME is how it was
given, for the message). Silent, with status 0, where VENV has no interpreter yet (the caller
makes the environment) or where its interpreter is the one running this script. Otherwise it
says which environment, the interpreter it was made with and the one asked for, and what to do,
and exits with status 1, leaving the environment as it is.

tools/check_venv.sh, which the callers run, runs PYTHON on its own first: one that cannot be
run at all is reported as such, with why, not as a failed check.

Interpreters are compared by what runs, not by the name they were asked for with: python3 on
PATH may be a wrapper (a pyenv shim), and an environment's bin/python is a link to, or a copy
of, its base interpreter. Each side is the base interpreter's file with every link resolved,
and its version.
"""

import json
import os
import platform
import shlex
import subprocess
import sys


def read_cfg(path):
    """The key = value lines of a pyvenv.cfg, or {} where there is none."""
    values = {}
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                key, sep, value = line.partition("=")
                if sep:
                    values[key.strip()] = value.strip()
    except OSError:
        pass
    return values


def identity():
    """The interpreter running this script: its base interpreter's real file, and version."""
    exe = getattr(sys, "_base_executable", None) or sys.executable
    prefix = os.path.realpath(sys.prefix)
    if sys.prefix != sys.base_prefix and os.path.realpath(exe).startswith(prefix + os.sep):
        # Python 3.10 in an environment made with --copies names the copy itself: the base
        # interpreter lies in the folder that pyvenv.cfg's home names. The versioned name comes
        # first: there, python or python3 may be another interpreter (/usr/bin/python3 is the
        # system's, whatever version made the environment).
        home = read_cfg(os.path.join(sys.prefix, "pyvenv.cfg")).get("home")
        if home:
            major, minor = sys.version_info[:2]
            names = ["python%d.%d" % (major, minor), os.path.basename(sys.executable)]
            for name in names + ["python%d" % major, "python"]:
                if os.path.isfile(os.path.join(home, name)):
                    exe = os.path.join(home, name)
                    break
    return {"executable": os.path.realpath(exe), "version": platform.python_version()}


def describe(ident):
    return "%s (Python %s)" % (ident["executable"], ident["version"])


def main(argv):
    if len(argv) == 2 and argv[1] == "--identity":
        json.dump(identity(), sys.stdout)
        return 0
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    venv = argv[1]
    name = argv[2] if len(argv) == 3 else sys.executable
    python = os.path.join(venv, "bin", "python")
    # lexists: a link to a base interpreter that is gone is an environment that no longer runs,
    # not a missing one to be made over it.
    if not os.path.lexists(python):
        return 0
    asked = identity()
    asked_text = "PYTHON=%s, which is %s" % (name, describe(asked))
    remedy = (
        "It is left as it is. Remove it (rm -rf %s) to have it made again with the interpreter "
        "asked for, or pass another VENV=... for an environment of its own.\n" % shlex.quote(venv)
    )
    try:
        done = subprocess.run(
            [python, os.path.abspath(__file__), "--identity"],
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            universal_newlines=True,
        )
        made = json.loads(done.stdout) if done.returncode == 0 else None
        why = (done.stderr.strip().splitlines() or ["exit status %d" % done.returncode])[-1]
    except OSError as e:
        made, why = None, e.strerror or str(e)
    except ValueError as e:
        made, why = None, "its answer is not an interpreter's identity: %s" % e
    if not isinstance(made, dict):
        cfg = read_cfg(os.path.join(venv, "pyvenv.cfg"))
        recorded = cfg.get("executable") or cfg.get("home") or "unknown"
        sys.stderr.write(
            "The environment %s cannot be compared with the interpreter asked for: its own,\n"
            "%s, does not run (%s).\n"
            "  made with (its pyvenv.cfg): %s (Python %s)\n"
            "  asked for: %s\n%s"
            % (venv, python, why, recorded, cfg.get("version", "unknown"), asked_text, remedy)
        )
        return 1
    if made == asked:
        return 0
    sys.stderr.write(
        "The environment %s was made with another interpreter than the one asked for.\n"
        "  made with: %s\n"
        "  asked for: %s\n%s" % (venv, describe(made), asked_text, remedy)
    )
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
