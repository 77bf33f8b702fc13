#!/usr/bin/env bash
# Installs the Debian packages that building and running (`run`) or also testing (`test`) need,
# where they are missing. As root, or through sudo where it works without a password prompt that
# cannot be answered; otherwise prints the apt-get line for an administrator and exits 1.
# Usage: install-deps.sh run|test
set -euo pipefail
profile=${1:-run}

run_packages=(cmake ninja-build g++ pkg-config
              libncurses-dev libpng-dev libfreetype-dev libfontconfig-dev nlohmann-json3-dev
              libusb-1.0-0-dev fonts-dejavu-core ncurses-term)
test_packages=(clang python3 tmux bsdutils libgtest-dev libbenchmark-dev umockdev libumockdev-dev
               build-essential debhelper dpkg-dev lintian)
# Where a package's name differs between Debian releases: the first that apt-cache offers.
test_alternatives=("libclang-rt-dev libclang-rt-14-dev libclang-rt-16-dev libclang-rt-19-dev")

case $profile in
    run) wanted=("${run_packages[@]}"); alternatives=() ;;
    test) wanted=("${run_packages[@]}" "${test_packages[@]}"); alternatives=("${test_alternatives[@]}") ;;
    *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
offered() { apt-cache policy "$1" 2>/dev/null | grep -q 'Candidate: [^(]'; }

missing=()
for p in "${wanted[@]}"; do installed "$p" || missing+=("$p"); done
unresolved=()
for group in "${alternatives[@]}"; do
    have=""
    for p in $group; do installed "$p" && have=$p && break; done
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
        echo "Ask an administrator to run:" >&2
        echo "    apt-get update && apt-get install -y ${names[*]}" >&2
        exit 1
    fi
fi

echo "Installing: ${missing[*]} ${unresolved[*]}"
"${as_root[@]}" apt-get update -qq
for group in "${unresolved[@]}"; do
    chosen=""
    for p in $group; do offered "$p" && chosen=$p && break; done
    [ -n "$chosen" ] || { echo "none of these is offered by apt: $group" >&2; exit 1; }
    missing+=("$chosen")
done
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "${missing[@]}"
