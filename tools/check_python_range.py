#!/usr/bin/env python3
"""Checks that requires-python in pyproject.toml states the Python versions the package's
requirements install on: no more, no fewer.

    python tools/check_python_range.py      (needs `packaging`, which pytest brings)

For each CPython minor version from 3.8 to 3.15 it asks pip, without installing anything,
whether every requirement of the package (the build system's, the run-time ones and the test
extra's) resolves to a wheel for that version on this platform (`pip install --dry-run
--only-binary :all: --python-version X ...`). That reads each release's own Requires-Python
and also the wheels it ships: numpy 1.26.4 states >=3.9 but has no wheel past CPython 3.12,
and its source does not build there. The versions that install must be exactly those
requires-python admits; the script prints one line per version and exits non-zero on any
difference. Needs the package index.
"""

import subprocess
import sys
import tempfile
from pathlib import Path

import tomllib
from packaging import tags
from packaging.specifiers import SpecifierSet

ROOT = Path(__file__).resolve().parent.parent
MINORS = range(8, 16)


def requirements(project):
    return (
        project["build-system"]["requires"]
        + project["project"]["dependencies"]
        + project["project"]["optional-dependencies"]["test"]
    )


def platforms():
    """The wheel platforms this machine takes (manylinux and the like), not locally built
    ones (linux_x86_64), which no index serves."""
    return [p for p in tags.platform_tags() if not p.startswith("linux_")]


def installs(minor, reqs, target):
    """None when every requirement resolves for CPython 3.<minor>, else pip's reason."""
    command = [sys.executable, "-m", "pip", "install", "--dry-run", "--quiet"]
    command += ["--ignore-installed", "--target", target, "--only-binary", ":all:"]
    command += ["--python-version", f"3.{minor}", "--implementation", "cp", "--abi", f"cp3{minor}"]
    for platform in platforms():
        command += ["--platform", platform]
    done = subprocess.run(command + reqs, capture_output=True, text=True)
    if done.returncode == 0:
        return None
    errors = [line for line in done.stderr.splitlines() if line.startswith("ERROR")]
    return errors[-1] if errors else done.stderr.strip() or f"pip exited {done.returncode}"


def main():
    with (ROOT / "pyproject.toml").open("rb") as f:
        project = tomllib.load(f)
    stated = SpecifierSet(project["project"]["requires-python"])
    reqs = requirements(project)
    print(f"requires-python {stated}; requirements: {' '.join(reqs)}")
    wrong = []
    installing = 0
    with tempfile.TemporaryDirectory() as target:
        for minor in MINORS:
            version = f"3.{minor}"
            reason = installs(minor, reqs, target)
            admitted = stated.contains(version)
            installing += reason is None
            verdict = "ok" if admitted == (reason is None) else "WRONG"
            said = "admitted" if admitted else "excluded"
            print(f"  {version}: {said}, {reason or 'installs'} [{verdict}]")
            if verdict != "ok":
                wrong.append(version)
    if installing == 0:
        sys.exit("check_python_range: nothing installs on any version; is the index reachable?")
    if wrong:
        sys.exit(f"check_python_range: requires-python is wrong for {', '.join(wrong)}")


if __name__ == "__main__":
    main()
