#!/usr/bin/env bash
# Runs a command on this machine as it is on one whose loader has no cache (no
# /etc/ld.so.cache, as on NixOS-style systems and some minimal images): in a private mount
# namespace whose /etc is a folder of links to every file of the machine's /etc but that one.
#
# Usage: tools/without_loader_cache.sh COMMAND [ARGUMENTS...]
#
# Nothing outside the namespace changes. The command runs as the caller's own user and group.
# Exits with 200, saying why, where no mount namespace can be made here (CI shows the step as
# skipped). Stopped by a signal, it stops the command too and exits with the command's status.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/namespace.sh

[ "$#" -gt 0 ] || { echo "usage: tools/without_loader_cache.sh COMMAND [ARGUMENTS...]" >&2; exit 2; }

why=$(namespace_unavailable)
if [ -n "$why" ]; then
    echo "skipped: no mount namespace can be made here: $why"
    exit "$SKIPPED"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/etc"

# The machine's /etc stays reachable under the work folder (with what is mounted in it, which a
# namespace of a run around this one may have); a tmpfs over /etc holds a link to each of its
# entries but the loader's cache.
# shellcheck disable=SC2016
setup='mount --rbind /etc "$NS_WORK/etc" &&
    mount -t tmpfs tmpfs /etc &&
    for entry in "$NS_WORK"/etc/* "$NS_WORK"/etc/.[!.]*; do
        [ -e "$entry" ] || [ -L "$entry" ] || continue
        [ "${entry##*/}" = ld.so.cache ] || ln -s "$entry" /etc/
    done &&
    [ ! -e /etc/ld.so.cache ]'

rc=0
run_in_namespace "$work" "$setup" "$@" || rc=$?
exit "$rc"
