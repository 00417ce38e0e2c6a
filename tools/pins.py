#!/usr/bin/env python3
"""Prints the pinned requirements of one list in pyproject.toml, one a line, for pip.

    python tools/pins.py test    the test extra (numpy, pytest, hypothesis)
    python tools/pins.py lint    the lint tools group (ruff, clang-format)

pyproject.toml is the one place that names the versions; the Makefile, tools/sanitize.sh and
.ci/run install what this prints. A name is looked up among the optional dependencies
(extras) first, then among the dependency groups.
"""

import sys
from pathlib import Path

try:
    import tomllib
except ModuleNotFoundError:  # Python 3.10
    sys.exit("tools/pins.py: needs Python 3.11 or newer (tomllib)")

PYPROJECT = Path(__file__).resolve().parent.parent / "pyproject.toml"


def pins(name):
    with PYPROJECT.open("rb") as f:
        project = tomllib.load(f)
    for table in (
        project["project"].get("optional-dependencies", {}),
        project.get("dependency-groups", {}),
    ):
        if name in table:
            return table[name]
    raise KeyError(name)


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    try:
        print("\n".join(pins(argv[1])))
    except KeyError:
        sys.exit(f"tools/pins.py: pyproject.toml has no list named {argv[1]!r}")


if __name__ == "__main__":
    main(sys.argv)
