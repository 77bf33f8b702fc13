#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion driven as bash drives it: the line split into words as readline splits it
# (blanks, and = and : as words of their own, from COMP_WORDBREAKS), with bash-completion's own
# helpers loaded as they are when it loads this file; by position and by operation, nothing
# offered that the operation refuses, file names (blanks in them too) where files go.
# Usage: completion_test.sh COMPLETION
set -uo pipefail
helpers=/usr/share/bash-completion/bash_completion
[ -r "$helpers" ] || { echo "FAIL: bash-completion is not installed ($helpers)"; exit 1; }
# shellcheck source=/dev/null
. "$helpers"
# shellcheck source=/dev/null
. "$1"
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
: >"my dump.bin"
: >"other.bin"
mkdir "page dir"

# COMP_WORDS of a command line as readline makes them: a run of blanks separates words, a run of
# = or : is a word of its own, a backslash keeps the next character in the word; the word under
# the cursor (the line's end) is the last, empty after a blank.
split_line() {
    local line=$1 word="" c kind last="" i
    COMP_WORDS=()
    for ((i = 0; i < ${#line}; i++)); do
        c=${line:i:1}
        if [[ $c == '\' ]]; then
            word+="$c${line:i+1:1}"
            ((i++))
            last=w
            continue
        fi
        if [[ $c == ' ' ]]; then
            [ -n "$word" ] && COMP_WORDS+=("$word")
            word=""
            last=""
            continue
        fi
        if [[ $c == [=:] ]]; then kind=b; else kind=w; fi
        if [ -n "$word" ] && [ "$kind" != "$last" ]; then
            COMP_WORDS+=("$word")
            word=""
        fi
        word+=$c
        last=$kind
    done
    COMP_WORDS+=("$word")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
}
# What the completion offers at the end of `vudovo-service LINE`, one a line.
complete_line() {
    split_line "vudovo-service $1"
    COMPREPLY=()
    _vudovo_service
    printf '%s\n' "${COMPREPLY[@]}"
}
check() {
    local how=$1 want=$2 line=$3 got
    # The whole answer first: a matcher that quits at its match would make printf die of
    # SIGPIPE, and pipefail would turn the match into a miss.
    got=$(complete_line "$line")
    case $how in
        is)
            got=$(sort <<<"$got" | tr '\n' ' ' | sed 's/ *$//')
            [ "$got" = "$want" ] || { echo "FAIL: '$line': '$got', not '$want'"; failures=$((failures + 1)); }
            ;;
        has)
            grep -qxF -- "$want" <<<"$got" ||
                { echo "FAIL: '$line' does not offer '$want': '$got'"; failures=$((failures + 1)); }
            ;;
        lacks)
            if grep -qxF -- "$want" <<<"$got"; then
                echo "FAIL: '$line' offers '$want'"
                failures=$((failures + 1))
            fi
            ;;
    esac
}
# HOW WANT LINE (the line after "vudovo-service ", completed at its end)
while IFS='|' read -r how want line; do
    [ -z "$how" ] && continue
    check "$how" "$want" "$line"
done <<'CASES'
is|backups counter eeprom help identify record records report undo|
is|diff dump restore|eeprom 
is|diff dump|eeprom d
is|diff dump restore|help eeprom 
is|--only|eeprom restore f.bin --o
is|-o|eeprom dump -o
is|--output|eeprom dump --o
is|--clear|counter --c
lacks|--clear|identify --c
is||--only 
is||--only 2C
has|usb|--port 
has|usb|--port=
has|usb|--port=u
is|port program|--pace 
is|port program|--pace=
is|--json|backups --j
is|--json|--j
is|--json|--port=usb identify --j
is|--json|--port usb:f1a0:0710 identify --j
is|--json|--port=usb:1-2 identify --j
is|--json|--port usb:1-2 counter --j
lacks|--port|backups --
lacks|--wait|eeprom diff a.bin b.bin --
has|--wait|eeprom diff a.bin --
lacks|--eeprom|--port /dev/parport0 identify --
lacks|--eeprom|--port=/dev/parport0 identify --
has|--force|undo --
lacks|--force|identify --
lacks|--no-backup|identify --
has|--list-ports|--
is||--list-ports --
is||--list-ports 
has|--session|undo --se
is||identify 
has|my dump.bin|eeprom restore my
has|my dump.bin|--trace my
has|my dump.bin|--trace=my
has|my dump.bin|--eeprom=my
has|page dir|--pages=pa
has|other.bin|eeprom diff my\ dump.bin o
is||eeprom diff a.bin b.bin 
is||record 
has|--port|records --p
CASES
[ "$failures" -eq 0 ] && echo "1 passed, 0 failed" || { echo "0 passed, 1 failed"; exit 1; }
