#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# End-to-end on a real port: the real vudovo-service --port, with a preloaded stand-in for the
# ppdev device node that answers from the virtual printer. Pre-flight errors, then a run in tmux
# through the model check and a protect counter read, then the register traffic.
# Usage: ppdev_test.sh PATH-TO-vudovo-service PATH-TO-libfake_ppdev.so
set -euo pipefail

binary=$(readlink -f "$1")
shim=$(readlink -f "$2")
work=$(mktemp -d)
export XDG_STATE_HOME="$work/state"
session="vudovo-ppdev-$$"
socket="$work/tmux.sock"
device=/dev/fake-parport0
trap 'tmux -S "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
# The stand-in library is not the sanitizer runtime; let it come first.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0"

# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

# Pre-flight: each way a set-up fails gives its own message and a non-zero status.
preflight() {
    local mode=$1 expect=$2 status=0
    FAKE_PPDEV_PATH=$device FAKE_PPDEV_FAIL=$mode LD_PRELOAD=$shim \
        "$binary" --port "$device" </dev/null >"$work/out" 2>"$work/err" || status=$?
    [ "$status" -eq 3 ] || fail "$mode: exit status $status, not 3"
    grep -qF -- "$expect" "$work/err" || fail "$mode: message lacks '$expect': $(cat "$work/err")"
}
preflight enoent "Is the ppdev module loaded?"
preflight eacces "permission denied. Add yourself to the group that owns the device"
preflight ebusy "held by another driver or program"
preflight notpp "not a parallel port"
touch "$work/plain-file"
status=0
"$binary" --port "$work/plain-file" </dev/null >/dev/null 2>"$work/err" || status=$?
[ "$status" -eq 3 ] && grep -qF "not a parallel port" "$work/err" || fail "a plain file is not refused"

# Another model on the port, as the kernel's probe names it: refused before any traffic, unless
# --force (which then goes on to the terminal check, refused here for want of one).
other="CLASS:PRINTER;
MODEL:ZA-200;
MANUFACTURER:Ruviz;
"
status=0
FAKE_PPDEV_PATH=$device FAKE_PPDEV_AUTOPROBE=$other FAKE_PPDEV_LOG="$work/probe.log" LD_PRELOAD=$shim \
    "$binary" --port "$device" </dev/null >/dev/null 2>"$work/err" || status=$?
[ "$status" -eq 3 ] || fail "another model: exit status $status, not 3"
grep -qF "reports itself as Ruviz ZA-200" "$work/err" || fail "another model: $(cat "$work/err")"
grep -qs "^W" "$work/probe.log" && fail "another model: registers were written"
status=0
FAKE_PPDEV_PATH=$device FAKE_PPDEV_AUTOPROBE=$other LD_PRELOAD=$shim \
    "$binary" --port "$device" --force </dev/null >/dev/null 2>"$work/err" || status=$?
grep -qF "standard input is not a terminal" "$work/err" || fail "--force: $(cat "$work/err")"


start_program "FAKE_PPDEV_PATH=$device FAKE_PPDEV_AUTOPROBE='MFG:RUVIZ;MDL:VUDOVO 710;' FAKE_PPDEV_LOG='$work/ports.log' LD_PRELOAD='$shim' '$binary' --port $device --trace '$work/trace.txt'"

wait_for "Please select the model name."
[[ $(screen | tail -n 1) == *"LPT1: parallel port $device (RUVIZ VUDOVO 710)"* ]] ||
    fail "status line does not name the port and its printer: $(screen | tail -1)"
keys Enter
wait_for "Select the destination."
keys C-j
wait_for "Do you start the Service Program?"
keys Down Down Enter
wait_for "Printer model name is Revur VUDOVO 710"
keys Escape
wait_for "Do you start the Service Program?"
keys Enter
wait_for "<><> SERVICE ITEMS <><>"
keys Down Enter
wait_for "<<  Maintenance  >>"
keys Up Enter
wait_for "Protect counter  CHECK/CLEAR"
keys Enter
wait_for "Counter Value (dec) = 400"
keys Escape
wait_for "Protect counter  CHECK/CLEAR"
keys Escape
wait_for "<<  Maintenance  >>"
keys Escape
wait_for "<><> SERVICE ITEMS <><>"
keys Escape
wait_for "This Service Program is completed."
keys Escape
wait_for_file "$work/status" || true
[ "$(cat "$work/status" 2>/dev/null)" = 0 ] || fail "exit status $(cat "$work/status" 2>/dev/null)"

# The printer's EEPROM was backed up before the boot's destination write: the backup is the
# stand-in's factory image, mode 0600, and the record names it for every write of the session.
backups=("$XDG_STATE_HOME"/vudovo-service/backups/*-Revur_VUDOVO_710.bin)
[ ${#backups[@]} -eq 1 ] && [ -f "${backups[0]}" ] || fail "no backup of the EEPROM: $(ls "$XDG_STATE_HOME/vudovo-service" 2>&1)"
"$binary" --eeprom "$work/factory.bin" eeprom dump -o "$work/factory-dump.bin" </dev/null >/dev/null
cmp -s "${backups[0]}" "$work/factory-dump.bin" || fail "the backup is not the EEPROM before the first write"
[ "$(stat -c %a "${backups[0]}")" = 600 ] || fail "the backup's mode is $(stat -c %a "${backups[0]}")"
record="$XDG_STATE_HOME/vudovo-service/service.sqlite"
journal=$(journal_lines "$record")
grep -q "port=\"$device\".* backup=\"${backups[0]}\"" <<<"$journal" ||
    fail "the record does not name the backup: $(tail -n 1 <<<"$journal")"

# The register traffic: the nibble-mode values, the closing 0C, release and close in that order.
log=$work/ports.log
for value in 0C 06 07 04 0E; do
    grep -qx "W C $value" "$log" || fail "no control write $value"
done
grep -qx "W D 00" "$log" || fail "no extensibility request on the data lines"
# Before the program's first byte the printer's parser is put back at its start: nInit low (08),
# then high (0C), after the claim and before any byte is printed.
awk 'found { exit ($0 == "W C 0C") ? 0 : 1 } /^P / { exit 1 } /^W C 08$/ { found = 1 }
     END { if (!found) exit 1 }' "$log" ||
    fail "no nInit pulse before the first byte: $(head -n 8 "$log" | tr '\n' ' ')"
grep -qF "W C 0C release close" <<<"$(tail -n 3 "$log" | tr '\n' ' ')" || fail "the port was not left at 0C, released and closed: $(tail -n 3 "$log" | tr '\n' ' ')"
grep -q "^< .*4D 44 4C 3A" "$work/trace.txt" || fail "the trace lacks the identification reply (MDL:)"
grep -q "^< 40 42 44 43 20 50 53" "$work/trace.txt" || fail "the trace lacks the EEPROM replies"
grep -q "^> 1B 01 40 54 56 58 20 49 44 0D 0A" "$work/trace.txt" || fail "the trace lacks the ID request"

# Undo of a destination change. The printer's EEPROM lasts from run to run in a file, prepared
# so that each of the 20 addresses the boot's destination step writes holds another byte; the
# screens write the destination, then undo puts those 20 back from the session's backup.
printer="$work/printer.bin"
destination_image "$printer"
cp "$printer" "$work/printer-before.bin"
on_stand_in() {
    FAKE_PPDEV_PATH=$device FAKE_PPDEV_EEPROM="$1" LD_PRELOAD=$shim "$binary" --port "$device" "${@:2}" </dev/null
}
tmux -S "$socket" kill-server 2>/dev/null || true
socket="$work/tmux-undo.sock"
rm -f "$work/status"
start_program "FAKE_PPDEV_PATH=$device FAKE_PPDEV_EEPROM='$printer' LD_PRELOAD='$shim' '$binary' --port $device"
destination_session_keys
wait_for_file "$work/status" || true
[ "$(cat "$work/status" 2>/dev/null)" = 0 ] || fail "destination session: exit status $(cat "$work/status" 2>/dev/null)"
cmp -s "$printer" "$work/printer-before.bin" && fail "the destination session wrote nothing"
undo_session=$(journal_lines "$record" | grep -F "port=\"$device\"" | tail -n 1 |
    sed -e 's/^session=\([^ ]*\) .*/\1/')
"$binary" backups </dev/null >"$work/backups.txt" || fail "backups: status $?"
grep -qF "session $undo_session on $device (Revur VUDOVO 710): 21 writes to 20 addresses: 02-11,19,1B,1D,6C" \
    "$work/backups.txt" || fail "backups: $(cat "$work/backups.txt")"
on_stand_in "$printer" undo >"$work/undo-plan.txt" || fail "undo plan: status $?"
grep -qF "Would put back 20 addresses" "$work/undo-plan.txt" || fail "undo plan: $(cat "$work/undo-plan.txt")"
cmp -s "$printer" "$work/printer-before.bin" && fail "the undo plan wrote"
# Another printer on the port (its serial differs from the backup): refused, nothing written.
other_printer "$printer" "$work/other.bin"
cp "$work/other.bin" "$work/other-before.bin"
status=0
on_stand_in "$work/other.bin" undo --yes >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 4 ] || fail "undo on another printer: status $status, not 4"
grep -qF "another printer" "$work/err" || fail "undo on another printer: $(cat "$work/err")"
cmp -s "$work/other.bin" "$work/other-before.bin" || fail "undo on another printer wrote"
# On the printer itself: the 20 bytes put back and read back, the rest as the session left it.
on_stand_in "$printer" undo --yes >"$work/undo.txt" 2>"$work/err" || fail "undo --yes: $(cat "$work/err")"
grep -qF "Put back 20 addresses" "$work/undo.txt" || fail "undo --yes: $(cat "$work/undo.txt")"
[ "$(grep -c ' yes$' "$work/undo.txt")" = 20 ] || fail "undo --yes: not 20 read back: $(cat "$work/undo.txt")"
cmp -s "$printer" "$work/printer-before.bin" || fail "undo did not put back the EEPROM as it was"
grep -qF "backed up to" "$work/err" || fail "undo made no backup of what it changed"
# Undo again: the destination session is still the one taken (an undo is never the default),
# and there is nothing left to put back.
on_stand_in "$printer" undo >"$work/undo-again.txt" || fail "undo again: status $?"
grep -qF "Session $undo_session on" "$work/undo-again.txt" && grep -qF "Nothing to undo" "$work/undo-again.txt" ||
    fail "undo again: $(cat "$work/undo-again.txt")"
grep -qF "undoes=\"$undo_session\"" <<<"$(journal_lines "$record")" ||
    fail "the undo's rows do not name the session undone"

# An operation that writes is backed up first as the screens are; with --no-backup it is not.
count_backups() { find "$XDG_STATE_HOME/vudovo-service/backups" -type f | wc -l; }
before=$(count_backups)
on_stand_in "$printer" counter --clear --yes >/dev/null 2>&1 || fail "counter --clear on the stand-in"
[ "$(count_backups)" -eq $((before + 1)) ] || fail "counter --clear made no backup"
on_stand_in "$printer" --no-backup counter --clear --yes >/dev/null 2>&1 || fail "counter --clear --no-backup"
[ "$(count_backups)" -eq $((before + 1)) ] || fail "--no-backup made a backup"

# A signal ends the program with the port put back.
: >"$log"
rm -f "$work/status"
tmux -S "$socket" kill-server 2>/dev/null || true
socket="$work/tmux-signal.sock"  # a new server: the old one may still be going away
start_program "FAKE_PPDEV_PATH=$device FAKE_PPDEV_LOG='$work/ports.log' LD_PRELOAD='$shim' '$binary' --port $device"
wait_for "Please select the model name."
pid=$(program_pid)
[ -n "$pid" ] && kill -TERM "$pid"
wait_for_file "$work/status" || true
[ "$(cat "$work/status" 2>/dev/null)" = 143 ] || fail "SIGTERM: exit status $(cat "$work/status" 2>/dev/null)"
grep -qF "W C 0C release close" <<<"$(tail -n 3 "$log" | tr '\n' ' ')" || fail "SIGTERM: the port was not put back"

# A fatal end of the link: the message stays readable, status 1, the port put back.
: >"$log"
rm -f "$work/status"
tmux -S "$socket" kill-server 2>/dev/null || true
socket="$work/tmux-fatal.sock"
start_program "FAKE_PPDEV_PATH=$device FAKE_PPDEV_FAIL=noreply FAKE_PPDEV_LOG='$work/ports.log' LD_PRELOAD='$shim' '$binary' --port $device --no-backup"
to_boot_menu
keys Down Down Enter
wait_for_file "$work/status" || true
[ "$(cat "$work/status" 2>/dev/null)" = 1 ] || fail "no reply data: exit status $(cat "$work/status" 2>/dev/null)"
wait_for "Printer is not Ready."
grep -qF "W C 0C release close" <<<"$(tail -n 3 "$log" | tr '\n' ' ')" || fail "fatal end: the port was not put back"

# A printer that is off line: the status line says what the program waits for, and Esc ends the
# wait at once (the destination record is the first thing sent).
: >"$log"
rm -f "$work/status"
tmux -S "$socket" kill-server 2>/dev/null || true
socket="$work/tmux-offline.sock"
start_program "FAKE_PPDEV_PATH=$device FAKE_PPDEV_FAIL=offline LD_PRELOAD='$shim' '$binary' --port $device --no-backup"
wait_for "Please select the model name."
keys Enter
wait_for "Select the destination."
keys Enter
wait_for "LPT1: printer off line for" 10
[[ $(screen | tail -n 1) == *"Esc ends the program"* ]] || fail "off line: $(screen | tail -1)"
keys Escape
wait_for_file "$work/status" || true
[ "$(cat "$work/status" 2>/dev/null)" = 1 ] || fail "off line: Esc gave status $(cat "$work/status" 2>/dev/null)"
wait_for "Printer not ready: wait cancelled with Esc."

finish
