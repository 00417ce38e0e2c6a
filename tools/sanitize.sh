#!/usr/bin/env bash
# Builds every module and the stand-in engine with AddressSanitizer and UndefinedBehaviorSanitizer
# in build/sanitize and runs the whole test suite against that build, with the sanitizer
# runtimes preloaded into the interpreter. Any out-of-bounds access, use after free or
# undefined behaviour ends the run with the sanitizer's report and a non-zero status.
#
# Usage: tools/sanitize.sh [pytest arguments]   (from a fresh clone; needs g++)
# As for the Makefile, VENV names the environment (.venv by default) and PYTHON the
# interpreter it is made with where it does not exist yet (python3 by default).
set -euo pipefail
cd "$(dirname "$0")/.."

PYTHON=${PYTHON:-python3}
VENV=${VENV:-.venv}
# A PYTHON that cannot be run, or an environment made earlier with another interpreter, stops
# the run, saying so.
tools/check_venv.sh "$PYTHON" "$VENV"
if [ ! -x "$VENV/bin/python" ]; then
  "$PYTHON" -m venv "$VENV"
fi
# Absolute: CMake is handed it as the interpreter to build for.
PY=$(cd "$VENV/bin" && pwd)/python
# The test extra's and the build tools' pins, read from pyproject.toml; the pinned cmake and
# ninja run from the environment.
"$PY" -m pip install -q $("$PY" tools/pins.py test build-tools)
BIN=$(dirname "$PY")

# The runtimes preloaded below must be those of the compiler that instruments the build.
CC=gcc
CXX=g++
# float-cast-overflow (a float converted to an int out of range, or NaN) is not part of
# -fsanitize=undefined with GCC; it is named on its own.
FLAGS="-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer -fno-sanitize-recover=all"
"$BIN/cmake" -S . -B build/sanitize -G Ninja \
  -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPython_EXECUTABLE="$PY" -DCMAKE_MAKE_PROGRAM="$BIN/ninja" \
  -DPYKEL_EXTRA_FLAGS="$FLAGS" >/dev/null
"$BIN/cmake" --build build/sanitize

ASAN_RUNTIME=$("$CXX" -print-file-name=libasan.so)
UBSAN_RUNTIME=$("$CXX" -print-file-name=libubsan.so)
for lib in "$ASAN_RUNTIME" "$UBSAN_RUNTIME"; do
  [ -e "$lib" ] || { echo "sanitize.sh: $lib not found" >&2; exit 1; }
done

# The interpreter is not instrumented: AddressSanitizer must be loaded before anything else.
# PYTHONMALLOC=malloc takes Python objects from the instrumented allocator too, so a use of a
# released object is caught. Leak detection stays off: CPython leaves its own allocations
# behind at exit by design (tests/test_leaks.py measures the modules' leaks).
export LD_PRELOAD="$ASAN_RUNTIME $UBSAN_RUNTIME"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export PYTHONMALLOC=malloc
export PYTHONPATH=build/sanitize/pkg
start=$(date +%s)
# --capture=sys leaves the standard error descriptor alone: a sanitizer report written there
# just before the process ends must reach the log, not pytest's capture file.
"$PY" -m pytest -q -p no:cacheprovider --capture=sys "$@"
echo "sanitized test run: $(($(date +%s) - start)) s"
