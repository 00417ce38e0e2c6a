# What the tools that run a command on this machine as it is elsewhere share: a private mount
# namespace in which the command runs as the caller's own user, and ldconfig wherever the
# machine keeps it. Sourced by tools/engine_installed.sh and tools/without_loader_cache.sh.

# The exit status of a run that does not apply on this machine (CI shows the step as skipped).
SKIPPED=200

# ldconfig's path: from PATH, else from the sbin folders, which a user's PATH often leaves out.
find_ldconfig() {
    PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin" command -v ldconfig
}

# Empty where a private mount namespace can be made here, else why not. The mounts are made as
# the root of a user namespace; the command then runs in a user namespace nested in it that maps
# the caller's own user and group back, so that it sees the identity it has outside (its files,
# its temporary folders such as pytest's /tmp/pytest-of-<user>).
namespace_unavailable() {
    local why
    why=$(unshare --mount --map-root-user \
        unshare --user --map-user="$(id -u)" --map-group="$(id -g)" true 2>&1) ||
        echo "${why:-unshare failed}"
}

# run_in_namespace WORK SETUP COMMAND [ARGUMENTS...]: runs the shell code SETUP as the root of a
# private mount namespace, with the caller's folder WORK as $NS_WORK, then COMMAND in that
# namespace as the caller's user and group, with nothing of these in its environment. Returns the command's exit status. The command
# runs in a process group of its own: when this script is stopped (TERM, INT, HUP), the signal
# is passed to the whole group and the script waits for it to end, so that nothing it started
# outlives the script and the folders it removes on exit.
run_in_namespace() {
    local work=$1 setup=$2
    shift 2
    local pid rc
    set -m
    NS_WORK=$work NS_SETUP=$setup NS_UID=$(id -u) NS_GID=$(id -g) unshare --mount --map-root-user sh -c '
        set -e
        eval "$NS_SETUP"
        exec unshare --user --map-user="$NS_UID" --map-group="$NS_GID" \
            env -u NS_WORK -u NS_SETUP -u NS_UID -u NS_GID "$@"
    ' sh "$@" &
    pid=$!
    set +m
    # shellcheck disable=SC2064
    trap "kill -TERM -- -$pid 2>/dev/null" TERM
    # shellcheck disable=SC2064
    trap "kill -INT -- -$pid 2>/dev/null" INT
    # shellcheck disable=SC2064
    trap "kill -HUP -- -$pid 2>/dev/null" HUP
    while :; do
        rc=0
        wait "$pid" || rc=$?
        # A signal the script traps ends the wait early; the command may still be ending.
        kill -0 "$pid" 2>/dev/null || break
    done
    trap - TERM INT HUP
    return "$rc"
}
