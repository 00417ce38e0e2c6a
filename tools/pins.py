#!/usr/bin/env python3
"""Prints the pinned requirements of one list in pyproject.toml, one a line, for pip.

    python tools/pins.py test           the test extra (numpy, pytest, hypothesis)
    python tools/pins.py lint           the lint tools group (ruff, clang-format)
    python tools/pins.py build-tools    the build tools group (cmake, ninja)
    python tools/pins.py test build-tools    both lists, one after the other

pyproject.toml is the one place that names the versions; the Makefile, tools/sanitize.sh and
.ci/run install what this prints. A name is looked up among the optional dependencies
(extras) first, then among the dependency groups.

read_pyproject() is the project's one TOML reader: tools/check_python_range.py and .ci/run
import it. It runs on every Python that requires-python admits before anything is installed
(the Makefile asks this script what to install into a fresh environment): where the standard
library has no tomllib (Python 3.10), it takes the copy of tomli that pip carries for reading
pyproject files, which every environment made by `python -m venv` has.
"""

import sys
from pathlib import Path

PYPROJECT = Path(__file__).resolve().parent.parent / "pyproject.toml"


def read_pyproject():
    """pyproject.toml as a dict."""
    try:
        from tomllib import loads
    except ModuleNotFoundError:  # Python 3.10
        try:
            from pip._vendor.tomli import loads
        except ModuleNotFoundError:
            sys.exit("tools/pins.py: needs Python 3.11 or newer (tomllib), or pip on Python 3.10")
    # loads() on the text, which every tomli takes (old ones' load() wanted a text file).
    return loads(PYPROJECT.read_text(encoding="utf-8"))


def pins(name):
    project = read_pyproject()
    for table in (
        project["project"].get("optional-dependencies", {}),
        project.get("dependency-groups", {}),
    ):
        if name in table:
            return table[name]
    raise KeyError(name)


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    found = []
    for name in argv[1:]:
        try:
            found += pins(name)
        except KeyError:
            sys.exit(f"tools/pins.py: pyproject.toml has no list named {name!r}")
    print("\n".join(found))


if __name__ == "__main__":
    main(sys.argv)
