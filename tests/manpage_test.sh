#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The options --help lists, the manual page documents and the bash completion offers are the
# same set; every help text is within 80 columns; and each operation's help agrees with what it
# does: the options it names are taken, the other operation options refused before any port is
# opened.
# The operations and their own options are read from the operations' table (table_dump).
# Usage: manpage_test.sh PATH-TO-vudovo-service MANUAL-PAGE COMPLETION TABLE-DUMP
set -euo pipefail
binary=$1
table=$("$4")
mapfile -t operations < <(python3 -c 'import json, sys
for op in json.load(sys.stdin)["operations"]: print(op["name"])' <<<"$table")
mapfile -t with_file < <(python3 -c 'import json, sys
for op in json.load(sys.stdin)["operations"]:
    if op["min_files"] > 0: print(op["name"])' <<<"$table")
mapfile -t talking < <(python3 -c 'import json, sys
for op in json.load(sys.stdin)["operations"]:
    if op["talks"] != "never": print(op["name"])' <<<"$table")
mapfile -t own_options < <(python3 -c 'import json, sys
for o in json.load(sys.stdin)["options"]:
    if o["reach"] == "own": print(o["short"] or o["long"])' <<<"$table")
help=$("$binary" --help | grep -oE '(^|[ ,])--?[a-zA-Z][a-z-]*' | grep -oE -- '--?[a-zA-Z][a-z-]*' | sort -u)
page=$(grep -oP '(?<![a-z0-9])\\-(\\-)?[a-zA-Z][a-z-]*' "$2" | sed 's/\\//g' | sort -u)
completion=$(grep -oE '(options|printer|with_port)="[^"]*"' "$3" | grep -oE -- '(^|[" ])--?[a-zA-Z][a-z-]*' |
    grep -oE -- '--?[a-zA-Z][a-z-]*' | sort -u)
status=0
if [ "$help" != "$page" ]; then
    echo "--help and the manual page differ:"
    diff <(echo "$help") <(echo "$page") || true
    status=1
fi
if [ "$help" != "$completion" ]; then
    echo "--help and the completion differ:"
    diff <(echo "$help") <(echo "$completion") || true
    status=1
fi
"$binary" --help | awk 'length > 80 { print "--help, " length " columns: " $0; bad = 1 } END { exit bad }' ||
    status=1
# The page as mandoc checks it: no warning (style notes aside).
if command -v mandoc >/dev/null; then
    mandoc -T lint -W warning "$2" || { echo "mandoc warns of the manual page"; status=1; }
fi
# Every operation and status in the page, and no timing that has gone stale.
for word in "${operations[@]}" "128+n" XDG_STATE_HOME service.sqlite journal.log backups/ USB; do
    grep -qF -- "$word" "$2" || { echo "the manual page lacks $word"; status=1; }
done
grep -qE "about 3 minutes for a dump|takes about 0.7 s an address\)" "$2" &&
    { echo "the manual page gives a stale timing"; status=1; }
dump=$(mktemp)
# undo reads the service record: an empty state directory, never the user's.
XDG_STATE_HOME=$(mktemp -d)
export XDG_STATE_HOME
trap 'rm -rf "$dump" "$dump.new" "$XDG_STATE_HOME"' EXIT
head -c 256 /dev/zero >"$dump"
for op in "${operations[@]}"; do
    # shellcheck disable=SC2086
    text=$("$binary" $op --help)
    awk -v op="$op" 'length > 80 { print op " --help, " length " columns: " $0; bad = 1 } END { exit bad }' \
        <<<"$text" || status=1
    grep -qF "$op" "$2" || { echo "the manual page does not describe $op"; status=1; }
    words=$op
    for f in "${with_file[@]}"; do [ "$op" = "$f" ] && words="$op $dump"; done
    # A port that does not exist: refused before a byte, where the operation talks to a printer.
    port=()
    for t in "${talking[@]}"; do [ "$op" = "$t" ] && port=(--port /nonexistent); done
    for option in "${own_options[@]}"; do
        value=()
        case $option in
            -o) value=("$dump.new") ;; --only) value=(2C) ;; --session) value=(ID) ;;
            --printer) value=(x) ;; --since) value=(2026-12-01) ;; --pages) value=(p) ;;
        esac
        extra=()
        # --clear needs --yes and --yes needs --clear: each is tried with its partner.
        case "$op:$option" in counter:--clear) extra=(--yes) ;; counter:--yes) extra=(--clear) ;; esac
        err=$("$binary" "${port[@]}" "$option" "${value[@]}" "${extra[@]}" $words </dev/null 2>&1 >/dev/null || true)
        if grep -qE -- "(^|[ \[|])$option( |\]|$)" <<<"$text"; then
            grep -qF "is not an option of" <<<"$err" &&
                { echo "$op --help names $option, but $op refuses it: $err"; status=1; }
        else
            grep -qF -- "$option is not an option of $op" <<<"$err" ||
                { echo "$op --help does not name $option, but $op takes it: $err"; status=1; }
        fi
    done
done
[ "$status" -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit "$status"
