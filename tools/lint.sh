#!/usr/bin/env bash
# Checks, without changing a file: the C++ against .clang-format with clang-format, and the
# Python with ruff's formatter and linter (settings in pyproject.toml). The tools are the
# versions pinned in pyproject.toml (`tools/pins.py lint`), installed into the environment
# VENV (.venv by default), made with PYTHON (python3 by default) where it does not exist yet,
# as for the Makefile. Every check runs; the exit status is non-zero when any of them has a
# finding.
#
# Usage: tools/lint.sh   (from a clone; to fix the findings instead, run the same tools with
#                         `clang-format -i FILES` and `ruff format .`, `ruff check --fix .`)
set -uo pipefail
cd "$(dirname "$0")/.."

PYTHON=${PYTHON:-python3}
VENV=${VENV:-.venv}
PY=$VENV/bin/python
# A PYTHON that cannot be run, or an environment made earlier with another interpreter, stops
# the run, saying so.
tools/check_venv.sh "$PYTHON" "$VENV" || exit 1
if [ ! -x "$PY" ]; then
  "$PYTHON" -m venv "$VENV" || exit 1
fi
"$PY" -m pip install -q $("$PY" tools/pins.py lint) || exit 1
BIN=$VENV/bin

status=0
mapfile -t cxx < <(git ls-files '*.c' '*.h' '*.cpp' '*.hpp')
echo "clang-format $("$BIN/clang-format" --version | grep -o 'version [0-9.]*'): ${#cxx[@]} files"
# One finding per file is enough to name it.
if ! "$BIN/clang-format" --dry-run --Werror --ferror-limit=1 "${cxx[@]}"; then
  echo "clang-format: the files named above differ from their formatting"
  status=1
fi
echo "$("$BIN/ruff" --version): format"
"$BIN/ruff" format --check --output-format concise . || status=1
echo "$("$BIN/ruff" --version): lint"
"$BIN/ruff" check --output-format concise . || status=1
exit $status
