#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The package's own tests (debian/tests) can fail: each is run on the package as built, which
# must pass, and on copies of it with one installed file doctored (a stub manual page, a
# completion that completes nothing, a schema that takes any document), each of which must fail.
# Runs uninstalled, on the unpacked package (VUDOVO_ROOT); needs the tests' dependencies
# (debian/tests/control). Prints a table.
# Usage: scripts/check-doctored-package.sh PATH-TO.deb
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(readlink -f "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export AUTOPKGTEST_TMP="$work/tmp"  # one build of the tests' helpers for every run
mkdir "$AUTOPKGTEST_TMP"

doc=usr/share/doc/vudovo-service
doctor() {  # NAME: the package unpacked in $work/NAME, doctored as NAME says
    local root="$work/$1"
    dpkg-deb -x "$deb" "$root"
    case $1 in
        as-built) ;;
        stub-page)
            printf '.TH VUDOVO-SERVICE 1\n.SH NAME\nvudovo-service\n' |
                gzip -n >"$root/usr/share/man/man1/vudovo-service.1.gz" ;;
        broken-completion)
            printf 'complete -F _vudovo_nothing vudovo-service\n' \
                >"$root/usr/share/bash-completion/completions/vudovo-service" ;;
        empty-schema) printf '{}\n' >"$root/$doc/operations.schema.json" ;;
    esac
}
status=0
row() {  # NAME TEST EXPECTED (pass or fail) [E2E-SCRIPTS]
    local name=$1 test=$2 expected=$3 got=pass
    [ -d "$work/$name" ] || doctor "$name"
    VUDOVO_ROOT="$work/$name" VUDOVO_E2E=${4:-} "debian/tests/$test" >"$work/$name-$test.log" 2>&1 ||
        got=fail
    printf '| %-17s | %-11s | %-4s | %-4s |%s\n' "$name" "$test" "$expected" "$got" \
        "$([ "$got" = "$expected" ] && echo "" || echo " WRONG")"
    if [ "$got" != "$expected" ]; then
        status=1
        tail -n 5 "$work/$name-$test.log" | sed 's/^/    /'
    fi
}
printf '| %-17s | %-11s | %-4s | %-4s |\n' package test want got
row as-built manual-page pass
row as-built end-to-end pass operations
row stub-page manual-page fail
row broken-completion manual-page fail
row empty-schema end-to-end fail operations
exit "$status"
