#!/usr/bin/env bash
# Runs a command on this machine as it is on one whose loader has no cache (no
# /etc/ld.so.cache, as on NixOS-style systems and some minimal images): in a private mount
# namespace whose /etc holds every entry of the machine's /etc but that one.
#
# Usage: tools/without_loader_cache.sh COMMAND [ARGUMENTS...]
#
# Nothing outside the namespace changes. The command runs in the checkout's folder, as the
# caller's own user and group (tools/namespace.py, which says how it is stopped and what it
# exits with). Exits with 200, saying why, where no mount namespace can be made here (CI shows
# the step as skipped).
set -euo pipefail
cd "$(dirname "$0")/.."

[ "$#" -gt 0 ] || { echo "usage: tools/without_loader_cache.sh COMMAND [ARGUMENTS...]" >&2; exit 2; }

# The machine's /etc, with what is mounted in it (which a namespace of a run around this one may
# have), stays reachable under the work folder. A tmpfs over /etc, of the same mode and read-only
# once filled, then holds each of its entries but the loader's cache: each link as it stands, so
# that a relative one resolves from /etc as before, and each other entry mounted over one of its
# own kind from there, so that it is the machine's own file or folder.
# shellcheck disable=SC2016
setup='mkdir "$NS_WORK/etc"
    mount --rbind /etc "$NS_WORK/etc"
    mount -t tmpfs -o mode="$(stat -c %a /etc)" tmpfs /etc
    for entry in "$NS_WORK"/etc/* "$NS_WORK"/etc/.[!.]* "$NS_WORK"/etc/..?*; do
        [ -e "$entry" ] || [ -L "$entry" ] || continue
        name=${entry##*/}
        if [ "$name" = ld.so.cache ]; then
            continue
        elif [ -L "$entry" ]; then
            cp -P "$entry" /etc/
        elif [ -d "$entry" ]; then
            mkdir "/etc/$name"
            mount --rbind "$entry" "/etc/$name"
        else
            : >"/etc/$name"
            mount --rbind "$entry" "/etc/$name"
        fi
    done
    mount -o remount,ro,bind /etc
    [ ! -e /etc/ld.so.cache ]'

exec python3 tools/namespace.py --work "$setup" "$@"
