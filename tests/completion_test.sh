#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion driven as bash drives it: by position and by operation, nothing offered
# that the operation refuses, file names where files go.
# Usage: completion_test.sh COMPLETION
set -uo pipefail
# shellcheck source=/dev/null
. "$1"
failures=0
# complete WORDS... : COMPREPLY for the last word, as bash asks it.
complete_line() {
    COMP_WORDS=(vudovo-service "$@")
    COMP_CWORD=$(($# ))
    COMPREPLY=()
    _vudovo_service
    printf '%s\n' "${COMPREPLY[@]}"
}
expect() {
    local want=$1
    shift
    local got
    got=$(complete_line "$@" | sort | tr '\n' ' ' | sed 's/ $//')
    [ "$got" = "$want" ] || { echo "FAIL: complete '$*': '$got', not '$want'"; failures=$((failures + 1)); }
}
lacks() {
    local word=$1
    shift
    # The whole answer first: a matcher that quits at its match would make printf die of
    # SIGPIPE, and pipefail would turn the match into a miss.
    if grep -qx -- "$word" <<<"$(complete_line "$@")"; then
        echo "FAIL: complete '$*' offers $word"
        failures=$((failures + 1))
    fi
}
has() {
    local word=$1
    shift
    grep -qx -- "$word" <<<"$(complete_line "$@")" ||
        { echo "FAIL: complete '$*' does not offer $word"; failures=$((failures + 1)); }
}
expect "backups counter eeprom help identify record records report undo" ""
expect "diff dump restore" eeprom ""
expect "diff dump" eeprom d
expect "diff dump restore" help eeprom ""
expect "--only" eeprom restore f.bin --o
expect "-o" eeprom dump -o
expect "--output" eeprom dump --o
expect "--clear" counter --c
lacks --clear identify --c
expect "" --only ""
expect "" --only 2C
has usb --port ""
has usb --port=
expect "port program" --pace ""
expect "--json" backups --j
lacks --port backups --
lacks --wait eeprom diff a.bin b.bin --
has --wait eeprom diff a.bin --
lacks --eeprom --port /dev/parport0 identify --
has --force undo --
lacks --force identify --
lacks --no-backup identify --
has --list-ports --
has --session undo --se
expect "" identify ""
[ "$failures" -eq 0 ] && echo "1 passed, 0 failed" || { echo "0 passed, 1 failed"; exit 1; }
