#!/bin/sh
# Stops a command that would use an environment made with another interpreter than the one asked
# for (tools/check_venv.py), and first one whose interpreter cannot be run at all.
#
#   tools/check_venv.sh PYTHON VENV
#
# PYTHON runs the check, so it is first run on its own: where it cannot be (no such command, no
# permission, or it fails to start, as a pyenv shim does for a version that pyenv has not
# selected), this says so and why, with status 1, rather than leaving the caller to report a
# command it could not start.
p=$1 venv=$2 why='' out='' status=0
found=$(command -v "$p") || found=''
case $p in */*) ;; *) [ -n "$found" ] || why='no such command on PATH' ;; esac
[ -n "$why" ] || out=$("$p" -c 'import sys' 2>&1 >/dev/null) || status=$?
if [ "$status" = 126 ] && [ ! -x "$found" ]; then
    why='permission denied' out=''
elif [ "$status" = 127 ] && [ -z "$found" ]; then
    why='no such file' out=''
elif [ "$status" != 0 ]; then
    why="exit status $status"
fi
if [ -n "$why" ]; then
    printf 'PYTHON=%s cannot be run: %s\n' "$p" "$why" >&2
    [ -z "$out" ] || printf '%s\n' "$out" >&2
    echo 'PYTHON must be a command on PATH, or a path, that runs the interpreter wanted.' >&2
    exit 1
fi
exec "$p" "$(dirname "$0")/check_venv.py" "$venv" "$p"
