#!/usr/bin/env bash
# End-to-end: the service operations from the command line, on the virtual printer and on the
# ppdev stand-in: results on stdout (text and JSON), progress on a terminal's stderr only, the
# journal of writes from operations and from the screens.
# Usage: operations_test.sh PATH-TO-vudovo-service PATH-TO-libfake_ppdev.so
set -euo pipefail

binary=$(readlink -f "$1")
shim=$(readlink -f "$2")
work=$(mktemp -d)
session="vudovo-ops-$$"
socket="$work/tmux.sock"
trap 'tmux -S "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0"
export XDG_STATE_HOME="$work/state"
journal="$XDG_STATE_HOME/vudovo-service/journal.log"
ee="$work/ee.bin"

# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
vs() { "$binary" --eeprom "$ee" --pages "$work/pages" "$@" </dev/null; }
json_ok() { python3 -c 'import json,sys; json.load(sys.stdin)' <"$1" || fail "$2: not JSON: $(cat "$1")"; }

# Identify and the counter, no terminal needed.
[ "$(vs identify)" = "Revur VUDOVO 710" ] || fail "identify"
vs counter | grep -qF "Counter Value (dec) = 400" || fail "counter"
vs counter --json >"$work/c.json" && json_ok "$work/c.json" counter
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["counter"]==400 and d["low"]==0x90 and d["high"]==1, d' "$work/c.json" || fail "counter --json values"

# A dump is the virtual printer's EEPROM file; without a terminal no progress bar on stderr.
vs eeprom dump -o "$work/dump.bin" 2>"$work/err" >/dev/null || fail "dump"
cmp -s "$work/dump.bin" "$ee" || fail "the dump differs from the EEPROM file"
[ ! -s "$work/err" ] || fail "progress on a stderr that is not a terminal: $(cat "$work/err")"
vs eeprom dump --json >"$work/d.json" && json_ok "$work/d.json" "dump --json"
vs eeprom dump | head -1 | grep -qE '^00: (.. ){16} ' || fail "the hex dump: $(vs eeprom dump | head -1)"
# On a terminal: the bar on stderr, never on stdout.
script -qec "'$binary' --eeprom '$ee' eeprom dump >'$work/out.txt'" "$work/tty.txt" >/dev/null
grep -qF "left" "$work/tty.txt" || fail "no progress bar on a terminal's stderr"
grep -qF "left" "$work/out.txt" && fail "the progress bar went to stdout"

# Counter clear, a diff against the dump, a plan and a restore with one write and one
# read-back per address.
vs counter --clear --yes | grep -qF "Cleared: the counter reads 0." || fail "counter --clear --yes"
vs eeprom diff "$work/dump.bin" >"$work/diff.txt"
grep -qE '^2C +protect-counter-low +90 +00' "$work/diff.txt" || fail "diff: $(cat "$work/diff.txt")"
vs eeprom diff "$work/dump.bin" "$ee" --json >"$work/diff.json" && json_ok "$work/diff.json" "diff --json"
vs --trace "$work/plan.txt" eeprom restore "$work/dump.bin" | grep -qF "Would restore 2 addresses" || fail "plan"
grep -qF "Write EEPROM data" "$work/plan.txt" && fail "a plan wrote"
vs --trace "$work/restore.txt" eeprom restore "$work/dump.bin" --yes --json >"$work/r.json"
json_ok "$work/r.json" "restore --json"
[ "$(grep -c "Write EEPROM data" "$work/restore.txt")" = 2 ] || fail "restore: not two write frames"
cmp -s "$work/dump.bin" "$ee" || fail "restore did not put the dump back"
[ "$(grep -c 'name=protect-counter' "$journal")" = 4 ] || fail "journal: $(cat "$journal")"

# The screens' writes go to the journal too: the protect counter cleared in the terminal.
: >"$journal"
tmux -S "$socket" new-session -d -s "$session" -x 80 -y 26 \
    "'$binary' --eeprom '$ee' --pages '$work/pages'; echo \$? > '$work/status'; sleep 60"
to_boot_menu
keys Enter
wait_for "<><> SERVICE ITEMS <><>"
keys Down Enter
wait_for "<<  Maintenance  >>"
keys Up Enter
wait_for "Protect counter  CHECK/CLEAR"
keys Down Enter
wait_for "The waste ink pad must be replaced before clearing the counter."
keys Enter
wait_for "Check the counter by pressing the ESC key twice."
keys C-c
wait_for_file "$work/status" || fail "the screens did not end"
grep -q "address=2C name=protect-counter-low value=00" "$journal" || fail "journal of the screens: $(cat "$journal")"
grep -q "address=2D name=protect-counter-high value=00" "$journal" || fail "journal of the screens: $(cat "$journal")"

# On the ppdev stand-in, with the port's name in the journal.
out=$(FAKE_PPDEV_PATH=/dev/fake-parport0 LD_PRELOAD=$shim "$binary" --port /dev/fake-parport0 counter </dev/null)
grep -qF "Counter Value (dec) = 400" <<<"$out" || fail "counter on the ppdev port: $out"
status=0
FAKE_PPDEV_PATH=/dev/fake-parport0 FAKE_PPDEV_FAIL=noreply LD_PRELOAD=$shim \
    "$binary" --port /dev/fake-parport0 identify </dev/null >/dev/null 2>"$work/err" || status=$?
[ "$status" = 1 ] || fail "no reply data: status $status"
grep -qF "Printer is not Ready." "$work/err" || fail "no reply data: the link's message: $(cat "$work/err")"

finish
