#!/usr/bin/env bash
# Runs a command on this machine as it is for a user who has the engine installed: in a private
# mount namespace in which copies of the package's four stand-in engine libraries, at another
# path, are installed the usual way, so that the loader finds them by its own search.
#
# Usage: tools/engine_installed.sh cache|default-dir COMMAND [ARGUMENTS...]
#   cache        the copies lie in a folder that the loader's cache lists (a cache of the
#                machine's folders and that one, mounted over /etc/ld.so.cache)
#   default-dir  the copies lie in /usr/lib, one of the loader's default directories (an
#                overlay on /usr/lib whose upper layer holds them)
# In both, the namespace's cache leaves out the machine's folders that hold an engine library,
# so that the copies are the engine found, whatever the machine has installed.
#
# Nothing outside the namespace changes. The copies come from the package installed in VENV
# (.venv by default: `make install` makes it). Before the command runs, the script checks that
# the loader finds each copy by its name and prints where. The command runs in the checkout's
# folder, as the caller's own user and group (tools/namespace.py, which says how it is stopped
# and what it exits with). Exits with 200, saying why, where no mount namespace can be made
# here, or, for `cache`, where the machine's loader has no cache (CI shows the step as skipped).
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-}
case "$mode" in
cache | default-dir) shift ;;
*)
    echo "usage: tools/engine_installed.sh cache|default-dir COMMAND [ARGUMENTS...]" >&2
    exit 2
    ;;
esac
[ "$#" -gt 0 ] || { echo "tools/engine_installed.sh: no command given" >&2; exit 2; }

VENV=${VENV:-.venv}
find_standin='import os, pykel; print(os.path.join(os.path.dirname(pykel.__file__), "standin"))'
if ! standin=$("$VENV/bin/python" -c "$find_standin" 2>/dev/null); then
    echo "tools/engine_installed.sh: the package is not installed in $VENV (VENV): run" \
        "\`make install\` first, or name another environment with VENV=..." >&2
    exit 2
fi
LIBRARIES=(libKelvora_QOR.so libKelvora_ZT.so libVdrWin32.so libNoltWin32.so)
LDCONFIG=$(python3 tools/namespace.py ldconfig) || LDCONFIG=
if [ "$mode" = cache ]; then
    # Without a cache the loader searches only LD_LIBRARY_PATH and its default directories:
    # there is no cache to list the copies in.
    [ -e /etc/ld.so.cache ] || exec python3 tools/namespace.py skip \
        "the loader of this machine has no cache (/etc/ld.so.cache is missing)"
    [ -n "$LDCONFIG" ] || exec python3 tools/namespace.py skip \
        "this machine has no ldconfig, on PATH or in the sbin folders"
fi

# Inside the namespace, as the root of its user namespace: the copies in the work folder, and,
# where the machine's loader has a cache, a cache of the machine's folders but those holding an
# engine library (an engine the machine has, or the copies of a run of this script around this
# one, would come before the copies), with, for `cache`, the copies' folder, mounted over the
# machine's cache.
# $1 quoted for sh: in single quotes, each ' in it written as '\''.
quote() { printf "'%s'" "${1//\'/\'\\\'\'}"; }
setup="mkdir \"\$NS_WORK/copies\"
cp $(quote "$standin")/lib*.so \"\$NS_WORK/copies/\"
"
if [ -e /etc/ld.so.cache ] && [ -n "$LDCONFIG" ]; then
    # shellcheck disable=SC2016
    setup+='python3 tools/namespace.py folders-without '"${LIBRARIES[*]}"' >"$NS_WORK/ld.so.conf"
'
    # shellcheck disable=SC2016
    [ "$mode" = default-dir ] || setup+='echo "$NS_WORK/copies" >>"$NS_WORK/ld.so.conf"
'
    # shellcheck disable=SC2016
    setup+="$(quote "$LDCONFIG")"' -X -f "$NS_WORK/ld.so.conf" -C "$NS_WORK/ld.so.cache"
mount --bind "$NS_WORK/ld.so.cache" /etc/ld.so.cache
'
fi
if [ "$mode" = default-dir ]; then
    # The overlay's layers lie on a tmpfs of the namespace's own.
    # shellcheck disable=SC2016
    setup+='mkdir "$NS_WORK/layers"
mount -t tmpfs tmpfs "$NS_WORK/layers"
mkdir "$NS_WORK/layers/upper" "$NS_WORK/layers/work"
cp "$NS_WORK"/copies/lib*.so "$NS_WORK/layers/upper/"
mount -t overlay overlay /usr/lib \
    -o lowerdir=/usr/lib,upperdir="$NS_WORK/layers/upper",workdir="$NS_WORK/layers/work"
'
fi

# Last, where the loader finds each library by its name, in a process with nothing on
# LD_LIBRARY_PATH. The setup fails, and the command does not run, unless each is found where it
# was installed.
# shellcheck disable=SC2016
check='
import ctypes, os, sys
for name in sys.argv[2:]:
    ctypes.CDLL(name)
    maps = open("/proc/self/maps").read().splitlines()
    found = sorted({l.split()[-1] for l in maps if l.endswith("/" + name)})
    print("the loader finds %s: %s" % (name, " ".join(found)))
    if found != [os.path.join(sys.argv[1], name)]:
        sys.exit("expected %s" % os.path.join(sys.argv[1], name))
'
[ "$mode" = cache ] && installed='"$NS_WORK/copies"' || installed=/usr/lib
setup+="env -u LD_LIBRARY_PATH $(quote "$VENV/bin/python") -c $(quote "$check") \\
    $installed ${LIBRARIES[*]}"

exec python3 tools/namespace.py --work "$setup" "$@"
