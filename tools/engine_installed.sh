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
# Nothing outside the namespace changes. The command runs as the caller's own user and group.
# The copies come from the package installed in VENV (.venv by default). Before the command
# runs, the script checks that the loader finds each copy by its name and prints where. Exits
# with 200, saying why, where no mount namespace can be made here, or, for `cache`, where the
# machine's loader has no cache (CI shows the step as skipped). Stopped by a signal, it stops
# the command too and exits with the command's status.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/namespace.sh

mode=${1:-}
case "$mode" in
cache | default-dir) shift ;;
*)
    echo "usage: tools/engine_installed.sh cache|default-dir COMMAND [ARGUMENTS...]" >&2
    exit 2
    ;;
esac
[ "$#" -gt 0 ] || { echo "tools/engine_installed.sh: no command given" >&2; exit 2; }

why=$(namespace_unavailable)
if [ -n "$why" ]; then
    echo "skipped: no mount namespace can be made here: $why"
    exit "$SKIPPED"
fi
LDCONFIG=$(find_ldconfig) || LDCONFIG=
if [ "$mode" = cache ]; then
    # Without a cache the loader searches only LD_LIBRARY_PATH and its default directories:
    # there is no cache to list the copies in.
    if [ ! -e /etc/ld.so.cache ]; then
        echo "skipped: the loader of this machine has no cache (/etc/ld.so.cache is missing)"
        exit "$SKIPPED"
    fi
    if [ -z "$LDCONFIG" ]; then
        echo "skipped: this machine has no ldconfig, on PATH or in the sbin folders"
        exit "$SKIPPED"
    fi
fi

VENV=${VENV:-.venv}
standin=$("$VENV/bin/python" -c 'import os, pykel; print(os.path.join(os.path.dirname(pykel.__file__), "standin"))')
LIBRARIES=(libKelvora_QOR.so libKelvora_ZT.so libVdrWin32.so libNoltWin32.so)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/copies" "$work/layers"
for lib in "${LIBRARIES[@]}"; do
    cp "$standin/$lib" "$work/copies/$lib"
done

# The folders the machine's loader cache lists, but those that hold a library of an engine
# library's name: an engine the machine has (or the copies of a run of this script around this
# one) would come before the copies.
machine_folders_without_engines() {
    "$LDCONFIG" -p | awk -v engines="${LIBRARIES[*]}" '
        BEGIN { n = split(engines, e, " "); for (i = 1; i <= n; i++) engine[e[i]] = 1 }
        / => / {
            folder = $NF
            sub(/\/[^\/]*$/, "", folder)
            folders[folder] = 1
            if ($1 in engine) hidden[folder] = 1
        }
        END { for (f in folders) if (!(f in hidden)) print f }'
}

# Where the machine's loader has a cache, the namespace's is made of the machine's folders
# without engines, so that everything else is found as before, and, for `cache`, the copies'.
install=true
if [ -e /etc/ld.so.cache ] && [ -n "$LDCONFIG" ]; then
    machine_folders_without_engines >"$work/ld.so.conf"
    [ "$mode" = default-dir ] || echo "$work/copies" >>"$work/ld.so.conf"
    "$LDCONFIG" -X -f "$work/ld.so.conf" -C "$work/ld.so.cache"
    # shellcheck disable=SC2016
    install='mount --bind "$NS_WORK/ld.so.cache" /etc/ld.so.cache'
fi
if [ "$mode" = cache ]; then
    installed=$work/copies
else
    installed=/usr/lib
    # The overlay's layers lie on a tmpfs of the namespace's own.
    # shellcheck disable=SC2016
    install+=' && mount -t tmpfs tmpfs "$NS_WORK/layers" &&
        mkdir "$NS_WORK/layers/upper" "$NS_WORK/layers/work" &&
        cp "$NS_WORK"/copies/lib*.so "$NS_WORK/layers/upper/" &&
        mount -t overlay overlay \
            -o lowerdir=/usr/lib,upperdir="$NS_WORK/layers/upper",workdir="$NS_WORK/layers/work" /usr/lib'
fi

# Inside the namespace, before the command: where the loader finds each library by its name,
# in a process with nothing on LD_LIBRARY_PATH. Fails unless every one is found where it was
# installed.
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

rc=0
run_in_namespace "$work" "$install" sh -c '
    env -u LD_LIBRARY_PATH "$0" -c "$1" "$2" '"${LIBRARIES[*]}"' && shift 2 && exec "$@"
' "$VENV/bin/python" "$check" "$installed" "$@" || rc=$?
exit "$rc"
