#!/usr/bin/env python3
"""Checks that requires-python in pyproject.toml states the Python versions the package's
requirements install on, no more and no fewer, and that the requirements' environment markers
agree with it.

    python tools/check_python_range.py      (needs `packaging`, which pytest brings)

For each CPython minor version from 3.8 to 3.15 it asks pip, without installing anything,
whether requirements resolve to wheels for that version on this platform (`pip install
--dry-run --only-binary :all: --python-version X ...`). That reads each release's own
Requires-Python and also the wheels it ships: numpy 1.26.4 states >=3.9 but has no wheel past
CPython 3.12, and its source does not build there. Two questions per version:

- range: every requirement (the build system's, the run-time ones and the test extra's, markers
  set aside) installs exactly on the versions requires-python admits;
- markers: on an admitted version no marker drops a requirement; on any other version, each
  build and run-time requirement that remains after its marker (pip reads them before it
  refuses the interpreter) installs from wheels alone or is turned away by its own
  Requires-Python, so that pip refuses at once instead of first building it from source. One
  with no wheel for the version counts as built even where its source would be turned away
  too: the markers are meant to match requires-python, which leaves nothing to guess.

pip evaluates markers against the interpreter it runs on, not the target version: the script
evaluates them itself and hands pip the requirements without them. It prints two lines per
version and exits non-zero on any difference. Needs the package index.
"""

import subprocess
import sys
import tempfile

from packaging import tags
from packaging.markers import default_environment
from packaging.requirements import Requirement
from packaging.specifiers import SpecifierSet
from pins import read_pyproject

MINORS = range(8, 16)


def platforms():
    """The wheel platforms this machine takes (manylinux and the like), not locally built
    ones (linux_x86_64), which no index serves."""
    return [p for p in tags.platform_tags() if not p.startswith("linux_")]


def installs(minor, reqs, target, *options):
    """None when every requirement resolves for CPython 3.<minor>, else pip's reason."""
    command = [sys.executable, "-m", "pip", "install", "--dry-run", "--quiet", *options]
    command += ["--ignore-installed", "--target", target, "--only-binary", ":all:"]
    command += ["--python-version", f"3.{minor}", "--implementation", "cp", "--abi", f"cp3{minor}"]
    for platform in platforms():
        command += ["--platform", platform]
    done = subprocess.run(command + [str(r) for r in reqs], capture_output=True, text=True)
    if done.returncode == 0:
        return None
    errors = [line for line in done.stderr.splitlines() if line.startswith("ERROR")]
    return errors[-1] if errors else done.stderr.strip() or f"pip exited {done.returncode}"


def unmarked(req):
    bare = Requirement(str(req))
    bare.marker = None
    return bare


def holds(req, minor):
    """Whether the requirement's marker holds on CPython 3.<minor>."""
    env = default_environment()
    env.update(python_version=f"3.{minor}", python_full_version=f"3.{minor}.0")
    return req.marker is None or req.marker.evaluate(env)


def read_first(minor, req, target):
    """(True, how) when pip, on CPython 3.<minor>, gets the requirement from wheels alone or
    turns it away by its own Requires-Python before it fetches anything; else (False, why)."""
    reason = installs(minor, [req], target)
    if reason is None:
        return True, f"{req} from wheels"
    if installs(minor, [req], target, "--ignore-requires-python") is None:
        return True, f"{req} turned away by its Requires-Python"
    return False, f"{req} has no wheel: pip would build it from source ({reason})"


def main():
    project = read_pyproject()
    stated = SpecifierSet(project["project"]["requires-python"])
    before = [
        Requirement(r)
        for r in project["build-system"]["requires"] + project["project"]["dependencies"]
    ]
    every = before + [Requirement(r) for r in project["project"]["optional-dependencies"]["test"]]
    print(f"requires-python {stated}; requirements:")
    for r in every:
        print(f"    {r}")
    wrong = []
    installing = 0
    with tempfile.TemporaryDirectory() as target:
        for minor in MINORS:
            version = f"3.{minor}"
            admitted = stated.contains(version)
            reason = installs(minor, [unmarked(r) for r in every], target)
            installing += reason is None
            range_ok = admitted == (reason is None)
            said = "admitted" if admitted else "excluded"
            print(f"  {version}: {said}, {reason or 'installs'} [{'ok' if range_ok else 'WRONG'}]")
            if admitted:
                dropped = [str(r) for r in every if not holds(r, minor)]
                markers_ok = not dropped
                how = f"markers drop {' and '.join(dropped)}" if dropped else "markers drop nothing"
            else:
                read = [read_first(minor, unmarked(r), target) for r in before if holds(r, minor)]
                markers_ok = all(fine for fine, _ in read)
                how = "before refusing, pip gets " + (", ".join(h for _, h in read) or "nothing")
            print(f"        {how} [{'ok' if markers_ok else 'WRONG'}]")
            if not (range_ok and markers_ok):
                wrong.append(version)
    if installing == 0:
        sys.exit("check_python_range: nothing installs on any version; is the index reachable?")
    if wrong:
        sys.exit(f"check_python_range: requires-python or a marker is wrong for {', '.join(wrong)}")


if __name__ == "__main__":
    main()
