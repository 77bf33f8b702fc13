#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that building and running (`run`) or also testing (`test`) need,
# where they are missing, without their recommendations. As root, or through sudo where it works
# without a password prompt that cannot be answered; otherwise prints the apt-get line to run
# (with sudo for a member of the sudo or admin group) and exits 1. Says what it will install
# (count and size); apt's own lines go to a log file, named at the end, whose last lines are shown
# on a failure.
# Usage: install-deps.sh run|test
set -euo pipefail
profile=${1:-run}

run_packages=(cmake ninja-build g++ pkgconf
              libncurses-dev zlib1g-dev libpng-dev libfreetype-dev libfontconfig-dev nlohmann-json3-dev
              libusb-1.0-0-dev libsqlite3-dev fonts-dejavu-core ncurses-term)
test_packages=(clang python3 python3-jsonschema tmux bsdutils libgtest-dev libbenchmark-dev
               umockdev libumockdev-dev build-essential dpkg-dev debhelper lintian mandoc
               sqlite3 chromium poppler-utils bash-completion)
# Where a package's name differs between Debian releases: the one of the clang that the clang
# package brings, else the first that apt-cache offers. The sanitizer and fuzzer runtimes of
# clang: on Debian 13 clang only recommends them.
test_alternatives=("libclang-rt-19-dev libclang-rt-16-dev libclang-rt-14-dev libclang-rt-dev")

case $profile in
    run) wanted=("${run_packages[@]}"); alternatives=() ;;
    test) wanted=("${run_packages[@]}" "${test_packages[@]}"); alternatives=("${test_alternatives[@]}") ;;
    *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

installed() { [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)" = "install ok installed" ]; }
# The whole answer is read before it is matched: a matcher that quits early would make apt-cache
# die of SIGPIPE, and pipefail would take the match for a miss.
offered() {
    local policy
    policy=$(apt-cache policy "$1" 2>/dev/null || true)
    [[ $policy =~ Candidate:\ [^\(] ]]
}

missing=()
for p in "${wanted[@]}"; do installed "$p" || missing+=("$p"); done
unresolved=()
for group in "${alternatives[@]}"; do
    have=""
    for p in $group; do installed "$p" && have=$p && break; done
    # Installed, but for another clang than the one installed: not what the build links.
    if [ -n "$have" ] && installed clang; then
        version=$(dpkg-query -W -f='${Depends}' clang 2>/dev/null | grep -oE 'clang-[0-9]+' | head -n 1 || true)
        [ -n "$version" ] && ! installed "libclang-rt-${version#clang-}-dev" && have=""
    fi
    [ -n "$have" ] || unresolved+=("$group")
done
[ ${#missing[@]} -eq 0 ] && [ ${#unresolved[@]} -eq 0 ] && exit 0

# Root, or sudo that answers without asking (sudo -n fails rather than prompt).
as_root=()
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
        # DEBIAN_FRONTEND passed through sudo's env_reset on the command line.
        as_root=(sudo -n env DEBIAN_FRONTEND=noninteractive)
    else
        names=("${missing[@]}")
        for group in "${unresolved[@]}"; do names+=("${group%% *}"); done
        echo "These Debian packages are missing: ${names[*]}" >&2
        install_line="apt-get install -y --no-install-recommends ${names[*]}"
        if grep -qxE 'sudo|admin' <<<"$(id -nG | tr ' ' '\n')"; then
            echo "Run (sudo asks for your password):" >&2
            echo "    sudo apt-get update && sudo $install_line" >&2
        else
            echo "Ask an administrator to run:" >&2
            echo "    apt-get update && $install_line" >&2
        fi
        exit 1
    fi
fi

log=$(mktemp "${TMPDIR:-/tmp}/vudovo-install-deps.XXXXXX.log")
failed() {
    echo "$1; the last lines of $log:" >&2
    tail -n 20 "$log" >&2
    exit 1
}
"${as_root[@]}" apt-get update >>"$log" 2>&1 || failed "apt-get update failed"
# The runtimes of the clang that the clang package brings, first.
clang_version=$(apt-cache depends clang 2>/dev/null | grep -oE 'clang-[0-9]+' | head -n 1 || true)
for group in "${unresolved[@]}"; do
    chosen=""
    if [ -n "$clang_version" ] && [[ $group == *libclang-rt* ]] &&
        offered "libclang-rt-${clang_version#clang-}-dev"; then
        chosen="libclang-rt-${clang_version#clang-}-dev"
    fi
    for p in $group; do [ -z "$chosen" ] && offered "$p" && chosen=$p; done
    [ -n "$chosen" ] || failed "none of these is offered by apt: $group"
    missing+=("$chosen")
done
# What apt would install, with its size, before it does.
plan=$(apt-get -s --no-install-recommends install "${missing[@]}" 2>>"$log" || true)
mapfile -t new < <(awk '/^Inst / {print $2}' <<<"$plan")
kib=0
if [ ${#new[@]} -gt 0 ]; then
    kib=$(apt-cache show --no-all-versions "${new[@]}" 2>/dev/null |
        awk '/^Installed-Size:/ {s += $2} END {print s + 0}')
fi
echo "Installing ${missing[*]}: ${#new[@]} packages, $((kib / 1024)) MB"
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends \
    "${missing[@]}" >>"$log" 2>&1 || failed "apt-get install failed"
echo "Installed; apt's output is in $log"
