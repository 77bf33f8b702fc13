#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Tries the README's set-up on fresh Debian systems: for each release, a debootstrap minbase
# chroot with this machine's apt mirror; in it the README's run command (in a tmux pane, until
# the first screen shows) and test command; the package built with the README's commands;
# installed into a second fresh chroot, run there as a plain user; its autopkgtest run there with
# the null runner; purged; then piuparts (install, purge) from this machine. Prints a table:
# packages installed, MB, seconds and pass or fail for each step.
# It downloads several hundred MB for each release: not part of the test command.
# Usage (as root): scripts/check-debian.sh [12|13|all]   (CHECK_DIR: where the chroots go;
# CHECK_PARALLEL=1: the releases side by side)
set -euo pipefail
cd "$(dirname "$0")/.."
source_tree=$(pwd)
which=${1:-all}
case $which in
    12) releases=(12) ;;
    13) releases=(13) ;;
    all) releases=(12 13) ;;
    *) echo "usage: $0 [12|13|all]" >&2; exit 2 ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "$0: chroots need root" >&2; exit 2; }
for tool in debootstrap tmux git piuparts; do
    command -v "$tool" >/dev/null || apt-get install -y -qq --no-install-recommends "$tool" >/dev/null
done
mirror=$( (cat /etc/apt/sources.list /etc/apt/sources.list.d/*.sources 2>/dev/null || true) |
    grep -E '^(URIs:|deb )' | grep -oE 'https?://[^ ]+/debian/?' | head -n 1 || true)
mirror=${mirror:-http://deb.debian.org/debian}
base=${CHECK_DIR:-/var/tmp/vudovo-check}
mkdir -p "$base"
results="$base/results"
: >"$results"

suite_of() { case $1 in 12) echo bookworm ;; 13) echo trixie ;; esac; }

# Package count and installed size (MB) of a chroot.
packages() {
    [ -f "$1/var/lib/dpkg/status" ] || { echo 0; return; }
    chroot "$1" dpkg-query -W -f='${Status}\n' | grep -c "install ok installed" || true
}
megabytes() {
    [ -f "$1/var/lib/dpkg/status" ] || { echo 0; return; }
    chroot "$1" dpkg-query -W -f='${Status} ${Installed-Size}\n' |
        awk '/install ok installed/ {s += $NF} END {printf "%d", s / 1024}'
}

mount_into() {
    local dir=$1
    mount --bind /dev "$dir/dev"
    mount --bind /dev/pts "$dir/dev/pts"
    mount -t proc proc "$dir/proc"
    mount -t sysfs sysfs "$dir/sys"
    cp /etc/resolv.conf "$dir/etc/resolv.conf"
}
unmount_from() {
    local dir=$1 m
    for m in dev/pts dev proc sys; do umount -l "$dir/$m" 2>/dev/null || true; done
}

new_chroot() {
    local release=$1 dir=$2
    unmount_from "$dir"
    rm -rf "$dir"
    debootstrap --variant=minbase "$(suite_of "$release")" "$dir" "$mirror" >"$dir.debootstrap.log" 2>&1
    mount_into "$dir"
}

# One step: its name, the chroot whose packages it counts, and the command; a row of the table.
step() {
    local release=$1 name=$2 dir=$3
    shift 3
    local p0 m0 t0 status=pass
    p0=$(packages "$dir")
    m0=$(megabytes "$dir")
    t0=$(date +%s)
    "$@" >"$base/$release-$name.log" 2>&1 || status=FAIL
    printf '| %s | %s | %s | %s | %s | %s |\n' "$release" "$name" "$(($(packages "$dir") - p0))" \
        "$(($(megabytes "$dir") - m0))" "$(($(date +%s) - t0))" "$status" >>"$results"
    [ "$status" = pass ]
}

# A command in a tmux pane of its own (a terminal, as a person would run it), until its first
# screen shows: true, or false with the pane shown after `limit` seconds.
first_screen() {
    local limit=$1 command=$2 socket="$base/tmux.$$.$RANDOM" i shown status=1
    tmux -S "$socket" new-session -d -x 80 -y 26 "$command; sleep 600"
    for ((i = 0; i < limit; i++)); do
        shown=$(tmux -S "$socket" capture-pane -p -S -50) || break
        if grep -qF "Please select the model name." <<<"$shown"; then
            status=0
            break
        fi
        sleep 1
    done
    [ "$status" -eq 0 ] || echo "$shown"
    # The server and its socket go, however the wait ended: none is left in CHECK_DIR.
    tmux -S "$socket" kill-server 2>/dev/null || true
    rm -f "$socket"
    return "$status"
}

# The run command, building and installing what it needs (20 minutes at most).
run_command() {
    first_screen 1200 "chroot '$1' /bin/bash -c 'cd /root/vudovo-service && scripts/run.sh'"
}

# The package build of doc/DEVELOPMENT.md: apt-get build-dep ., then dpkg-buildpackage from the folder.
package_build() {
    local dir=$1
    rm -rf "$dir/root/pkg"
    mkdir -p "$dir/root/pkg"
    git -C "$source_tree" archive --prefix=src/ HEAD | tar -x -C "$dir/root/pkg"
    chroot "$dir" /bin/bash -c 'cd /root/pkg/src && apt-get build-dep -y ./ && dpkg-buildpackage -us -uc -b'
}

# The package in a second fresh system: installed, run by a plain user, purged.
install_and_run() {
    local dir=$1 deb=$2
    cp "$deb" "$dir/root/"
    chroot "$dir" /bin/bash -c "apt-get update && apt-get install -y /root/$(basename "$deb")"
}
run_as_user() {
    local dir=$1
    chroot "$dir" /bin/bash -c 'id tech >/dev/null 2>&1 || useradd -m tech'
    chroot "$dir" su tech -c 'vudovo-service --version && vudovo-service identify && vudovo-service counter'
    first_screen 60 "chroot '$dir' su - tech -c 'TERM=tmux-256color LANG=C.UTF-8 vudovo-service'"
}
# The package's own tests (debian/tests) against the installed package, from its source.
autopkgtest_null() {
    local dir=$1 deb=$2
    rm -rf "$dir/root/src"
    git -C "$source_tree" archive --prefix=src/ HEAD | tar -x -C "$dir/root"
    chroot "$dir" /bin/bash -c "apt-get install -y --no-install-recommends autopkgtest &&
        autopkgtest /root/$(basename "$deb") /root/src/ -- null"
}
# piuparts of this machine, in chroots of its own; on 13 the debconf cache's temporary folder,
# which Debian 12's piuparts does not know to be debconf's, is not taken for the package's.
piuparts_run() {
    local release=$1 deb=$2 ignore=()
    [ "$release" = 13 ] && ignore=(--ignore=/var/cache/debconf/tmp.ci/)
    piuparts --distribution="$(suite_of "$release")" --mirror="$mirror main" "${ignore[@]}" \
        --tmpdir="$base" "$deb"
}
purge() {
    local dir=$1
    chroot "$dir" /bin/bash -c 'apt-get purge -y vudovo-service && ! test -e /usr/bin/vudovo-service &&
        ! dpkg -s vudovo-service >/dev/null 2>&1'
}

check_release() {
    local r=$1 dir="$base/debian$1" second="$base/debian$1-install"
    trap 'unmount_from "$dir"; unmount_from "$second"' RETURN
    # A chroot left by an earlier run goes first: the debootstrap row counts from nothing.
    unmount_from "$dir"
    rm -rf "$dir"
    step "$r" debootstrap "$dir" new_chroot "$r" "$dir" || return 1
    git clone -q "$source_tree" "$dir/root/vudovo-service"
    step "$r" "run command" "$dir" run_command "$dir" || true
    step "$r" "test command" "$dir" chroot "$dir" /bin/bash -c 'cd /root/vudovo-service && scripts/test.sh' || true
    step "$r" "package build" "$dir" package_build "$dir" || true
    local deb
    deb=$(ls "$dir"/root/pkg/vudovo-service_*.deb 2>/dev/null | head -n 1 || true)
    if [ -z "$deb" ]; then
        printf '| %s | install | | | | FAIL (no package) |\n' "$r" >>"$results"
        return 1
    fi
    new_chroot "$r" "$second"
    step "$r" install "$second" install_and_run "$second" "$deb" || true
    step "$r" "run as a user" "$second" run_as_user "$second" || true
    step "$r" autopkgtest "$second" autopkgtest_null "$second" "$deb" || true
    step "$r" purge "$second" purge "$second" || true
    step "$r" piuparts "$second" piuparts_run "$r" "$deb" || true
}

# One release after the other: each test command takes every core already, and two at once on a
# small machine load it four times over (CHECK_PARALLEL=1 runs them side by side).
if [ -n "${CHECK_PARALLEL:-}" ]; then
    pids=()
    for r in "${releases[@]}"; do
        check_release "$r" >"$base/$r.log" 2>&1 &
        pids+=($!)
    done
    for p in "${pids[@]}"; do wait "$p" || true; done
else
    for r in "${releases[@]}"; do check_release "$r" >"$base/$r.log" 2>&1 || true; done
fi

# packages and MB: what the step added to its chroot (purge: what it took away, so negative).
echo "| Debian | step | packages | MB | seconds | result |"
echo "|---|---|---|---|---|---|"
sort -s -t'|' -k2,2 "$results"
echo "(logs in $base)"
! grep -q FAIL "$results"
