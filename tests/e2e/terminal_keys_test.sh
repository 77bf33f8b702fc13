#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# End-to-end: the terminal as the PC and the ways out. Set-up refusals before the screen starts;
# keypad and Alt keys in tmux-256color; the end screen's colours; PC glyphs of a reported model
# name; Ctrl+C and a too small terminal; SIGTERM during the destination record.
# Usage: terminal_keys_test.sh PATH-TO-vudovo-service PATH-TO-libfake_ppdev.so
set -euo pipefail

binary=$(readlink -f "$1")
shim=$(readlink -f "$2")
work=$(mktemp -d)
session="vudovo-keys-$$"
socket="$work/tmux.sock"
trap 'tmux -S "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0"

# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

# Runs the program in a fresh tmux session (TERM=tmux-256color, UTF-8) with the given command
# line; its exit status lands in $work/status, its stderr in $work/stderr.
printf '%s\n' "set -g default-terminal tmux-256color" 'set -as terminal-features ",*:RGB"' \
    >"$work/tmux.conf"
tmux_conf="$work/tmux.conf"
start() {
    start_with "2>'$work/stderr'" "$@"
}
# As start, with its own redirection of stderr (empty: stderr is the terminal).
start_with() {
    local redirect=$1
    shift
    start_program "export LC_ALL=C.UTF-8; $* $redirect"
}
status_is() {
    wait_for_file "$work/status" || { fail "$2: the program did not end"; return; }
    [ "$(cat "$work/status")" = "$1" ] || fail "$2: exit status $(cat "$work/status"), not $1"
}

# --- Set-up refusals: status 2, a message that says what to do, nothing created.
refused() {
    local what=$1 expect=$2 status=0
    shift 2
    (cd "$work" && env "$@" "$binary" --eeprom "$work/refused/ee.bin" --pages "$work/refused/pages") \
        </dev/null >"$work/out" 2>"$work/err" || status=$?
    [ "$status" -eq 2 ] || fail "$what: exit status $status, not 2"
    grep -qF -- "$expect" "$work/err" || fail "$what: message lacks '$expect': $(cat "$work/err")"
    [ ! -e "$work/refused" ] || fail "$what: files were created"
}
refused "stdin at /dev/null" "standard input is not a terminal" TERM=xterm
start "'$binary' --eeprom '$work/x/ee.bin' >'$work/out'"
status_is 2 "stdout to a file"
grep -qF "standard output is not a terminal" "$work/stderr" || fail "stdout to a file: $(cat "$work/stderr")"
[ ! -s "$work/out" ] || fail "stdout to a file: escape codes written"
for term in "" dumb no-such-terminal; do
    start "TERM=$term '$binary' --eeprom '$work/x/ee.bin'"
    status_is 2 "TERM=$term"
    grep -qF "TERM" "$work/stderr" || fail "TERM=$term: $(cat "$work/stderr")"
done
start_with "" "'$binary' --eeprom '$work/x/ee.bin' --trace -"
status_is 2 "--trace - to the terminal"
showing "writes to standard error, which is this terminal" || fail "--trace -: $(screen)"
start "'$binary' --eeprom= "
status_is 2 "--eeprom="
mkfifo "$work/fifo"
start "timeout 5 '$binary' --eeprom '$work/fifo' --pages '$work/x'"
status_is 2 "--eeprom at a FIFO"
grep -qF "not a regular file" "$work/stderr" || fail "FIFO: $(cat "$work/stderr")"
printf 'keep' >"$work/keep.bin"
start "'$binary' --eeprom '$work/keep.bin' --trace '$work/keep.bin' --pages '$work/x'"
status_is 2 "--trace at the EEPROM file"
[ "$(cat "$work/keep.bin")" = keep ] || fail "--trace at the EEPROM file truncated it"
[ ! -e "$work/x" ] || fail "refusals created the pages directory"

# --- Keys in tmux-256color: keypad 5 and Alt+a are dropped, keypad Enter is Enter.
start "'$binary' --eeprom '$work/ee.bin' --pages '$work/pages'"
wait_for "Please select the model name."
keys KP5
keys M-a
keys F5
# Had keypad 5, Alt+a or F5 left the model selection, the Enter after them would not lead to
# the destination.
keys KPEnter
wait_for "Select the destination."
# Ctrl+Z is refused on the status line; the program goes on.
keys C-z
status_line_shows "Ctrl+Z is ignored" 5 || fail "Ctrl+Z not said on the status line"
# A passing notice gives the line back to the port (after its five seconds, which the unit
# tests pin on the virtual clock).
status_line_shows "LPT1: virtual printer" 10 || fail "the Ctrl+Z notice stays: $(screen | tail -1)"
# Ctrl+C on a menu: stopped as SIGINT, the terminal restored.
keys C-c
status_is 130 "Ctrl+C"
[ "$(tmux -S "$socket" display-message -p -t "$session" '#{alternate_on}')" = 0 ] ||
    fail "Ctrl+C left the terminal in the program's screen"

# --- A paste is not typing: pasted lines neither move the highlight nor choose. A burst of keys
# in one read is not cut to the BIOS buffer's 15 while the program reads.
start "'$binary' --eeprom '$work/ee.bin' --pages '$work/pages'"
to_boot_menu
keys Enter
wait_for "<><> SERVICE ITEMS <><>"
tmux -S "$socket" set-buffer -b paste $'see manual\rok\r'
tmux -S "$socket" paste-buffer -p -b paste -t "$session"
# Had the paste chosen an entry or moved the highlight, this Enter would not open Adjustment.
keys Enter
wait_for "<<  Adjustment  >>"
showing "Head Cleaning" && fail "a paste moved the highlight"
keys Escape
wait_for "<><> SERVICE ITEMS <><>"
# Twenty-one Downs in one read: 21 mod 4 entries is the second, Maintenance.
keys $(printf 'Down %.0s' $(seq 21)) Enter
wait_for "<<  Maintenance  >>"
keys Escape
wait_for "<><> SERVICE ITEMS <><>"
# Fifty keys the menu ignores, then one Down: the Down is not lost.
keys $(printf 'x %.0s' $(seq 50)) Down Enter
wait_for "<<  Maintenance  >>"
keys C-c
status_is 130 "after the paste and the bursts"

# --- A printer that takes no bytes on the single-byte path (its input buffer full while the
# head is cleaned): the wait and the bytes lost to the BIOS time-out are said on the status line,
# counted on stderr at the end, and Ctrl+C twice stops at once.
start "'$binary' --eeprom '$work/ee.bin' --pages '$work/pages'"
to_maintenance
keys Enter
wait_for "Cleaning the head now!"
keys Escape
wait_for "<<  Maintenance  >>"
keys Escape
wait_for "<><> SERVICE ITEMS <><>"
keys Down Down Down Enter
wait_for "A4 pattern will print."
keys Enter
wait_for "A4 pattern is printing now."
wait_for "not taking bytes" 10
wait_for "lost to the BIOS time-out" 10
keys C-c C-c
status_is 130 "Ctrl+C twice while the printer takes no bytes"
grep -qE "[0-9]+ bytes? (was|were) not taken by the printer" "$work/stderr" ||
    fail "lost bytes not counted on stderr: $(cat "$work/stderr")"

# --- A terminal too small: the notice says what is needed and Ctrl+C leaves.
start "'$binary' --eeprom '$work/ee.bin' --pages '$work/pages'"
wait_for "Please select the model name."
tmux -S "$socket" resize-window -t "$session" -x 80 -y 24
wait_for "needs 80x25"
showing "Ctrl+C to leave" || fail "the small-terminal notice does not say how to leave"
tmux -S "$socket" resize-window -t "$session" -x 80 -y 26
wait_for "Please select the model name."
keys C-c
status_is 130 "Ctrl+C after a resize"

# --- The end screen in VGA colours: brown background, bright yellow and green text.
start "'$binary' --eeprom '$work/ee.bin' --pages '$work/pages'"
wait_for "Please select the model name."
keys Escape
wait_for "This Service Program is completed."
colours=$(tmux -S "$socket" capture-pane -e -p -t "$session")
grep -q $'\e\\[48;5;94m' <<<"$colours" || fail "end screen background is not the VGA brown"
grep -q $'\e\\[38;5;227mThis Service Program is completed.' <<<"$colours" ||
    fail "end screen title is not the VGA yellow"
grep -q $'\e\\[38;5;83mEsc:Quit' <<<"$colours" || fail "end screen help is not the VGA green"
keys Escape
status_is 0 "the end screen"
# With COLORTERM=truecolor, the VGA's own colours through the terminal's direct-colour entry.
if infocmp tmux-direct >/dev/null 2>&1; then
    start "COLORTERM=truecolor '$binary' --eeprom '$work/ee.bin' --pages '$work/pages'"
    wait_for "Please select the model name."
    keys Escape
    wait_for "This Service Program is completed."
    colours=$(tmux -S "$socket" capture-pane -e -p -t "$session")
    grep -q $'\e\\[48;2;170;85;0m' <<<"$colours" || fail "truecolor: the background is not #AA5500"
    grep -q $'\e\\[38;2;255;255;85mThis Service Program is completed.' <<<"$colours" ||
        fail "truecolor: the title is not #FFFF55"
    keys Escape
    status_is 0 "the end screen in truecolor"
else
    echo "(no tmux-direct terminfo entry: the truecolor case is left out)"
fi

# --- A reported model name with bytes 80h-FFh shows as its PC glyphs.
printf '\202\260\304\333' >"$work/model"
start "FAKE_PPDEV_PATH=/dev/fake-parport0 FAKE_PPDEV_MODEL=\"\$(cat '$work/model')\" LD_PRELOAD='$shim' '$binary' --port /dev/fake-parport0"
to_boot_menu
keys Down Down Enter
wait_for "Printer model name is"
showing "Printer model name is é░─█" || fail "glyphs: $(screen | grep -F 'model name')"
keys C-c
status_is 130 "Ctrl+C on the ppdev port"

# --- SIGTERM during the destination record: all 20 writes land, then the program ends.
python3 - "$work/record.bin" <<'PY'
import sys
e = bytearray(256)
e[0x02] = 0x04
e[0x03:0x08] = bytes([3, 0x37, 0x31, 0x30, 0])
open(sys.argv[1], "wb").write(e)
PY
start "'$binary' --eeprom '$work/record.bin' --pages '$work/pages' --trace '$work/trace.txt'"
wait_for "Please select the model name."
keys Enter
wait_for "Select the destination."
keys Enter
# In the middle of the record (20 writes, about 3.5 s): once its first write is in the trace.
wait_for_lines "$work/trace.txt" "Write EEPROM data" 1 10
kill -TERM "$(pgrep -P "$(cat "$work/pid")" -f vudovo-service | head -1)" || fail "no process to signal"
status_is 143 "SIGTERM during the record"
writes=$(grep -c "Write EEPROM data" "$work/trace.txt" || true)
[ "$writes" = 20 ] || fail "SIGTERM during the record: $writes EEPROM writes, not 20"
python3 - "$work/record.bin" <<'PY' || fail "the destination record is not whole"
import sys
e = open(sys.argv[1], "rb").read()
assert len(e) == 256
assert e[0x02] == 0 and e[0x19] == 0x82 and e[0x1B] == 0x02 and e[0x6C] == 0x01, e[:0x20].hex()
PY
start "'$binary' --eeprom '$work/record.bin' --pages '$work/pages'"
wait_for "Please select the model name."
keys Escape
wait_for "This Service Program is completed."
keys Escape
status_is 0 "the next session"

# --- SIGTERM after a head angular print: the sheet still in the printer comes out as a PNG.
rm -rf "$work/angular"
start "'$binary' --eeprom '$work/ee.bin' --pages '$work/angular'"
to_boot_menu
keys Enter
wait_for "<><> SERVICE ITEMS <><>"
keys Enter
wait_for "<<  Adjustment  >>"
keys Down Enter
wait_for "Print the head angular adjustment pattern"
keys Enter
wait_for "Print the Head Angular Adjustment pattern"
keys Enter
wait_for "pattern is now printing."
wait_for "Print the head angular adjustment pattern" 30  # back on its menu
# Its sheet waits for a form feed: the status line says a sheet is in the printer.
wait_for "sheet in the printer, " 5
kill -TERM "$(pgrep -P "$(cat "$work/pid")" -f vudovo-service | head -1)" || fail "no process to signal"
status_is 143 "SIGTERM after a head angular print"
[ -f "$work/angular/page-0001.png" ] || fail "SIGTERM after a head angular print: no PNG ($(ls "$work/angular"))"

# --- A second session on the same EEPROM file is refused while the first runs.
start "'$binary' --eeprom '$work/ee.bin' --pages '$work/pages'"
wait_for "Please select the model name."
status=0
(script -qec "'$binary' --eeprom '$work/ee.bin' --pages '$work/pages2'" /dev/null \
    </dev/null >"$work/second" 2>&1) || status=$?
grep -qF "is in use by process" "$work/second" || fail "second session: $(tr -d '\r' <"$work/second")"
keys C-c
status_is 130 "the first session"

# --- An EEPROM save that fails mid-session (its directory turned read-only): said on the status
# line at once, on stderr at the end, and the exit status is 2 although the screens went on.
mkdir -p "$work/rodir"
start "'$binary' --eeprom '$work/rodir/ee.bin' --pages '$work/pages'"
wait_for "Please select the model name."
if mount --bind "$work/rodir" "$work/rodir" 2>/dev/null &&
    mount -o remount,ro,bind "$work/rodir" 2>/dev/null; then
    keys Enter
    wait_for "Select the destination."
    keys Enter
    wait_for "EEPROM change not saved" 10
    wait_for "Do you start the Service Program?"
    keys Escape
    wait_for "This Service Program is completed."
    keys Escape
    status_is 2 "a failed EEPROM save"
    grep -qF "EEPROM change not saved: cannot write EEPROM file" "$work/stderr" ||
        fail "a failed EEPROM save is not repeated on stderr: $(cat "$work/stderr")"
    umount "$work/rodir"
else
    echo "(cannot mount here: the failed-save case is left out)"
    keys C-c
fi


# --- Esc inside a device's own BIOS print wait: the printer goes off line as head cleaning
# starts (its first bytes go out as BIOS print calls, which a PC cannot interrupt); Esc ends
# that wait at once and says so, and the program's own readiness wait ends the program.
: >"$work/fault"
start "FAKE_PPDEV_PATH=/dev/fake-parport0 FAKE_PPDEV_FAULT_FILE='$work/fault' LD_PRELOAD='$shim' XDG_STATE_HOME='$work/esc-state' '$binary' --port /dev/fake-parport0 --no-backup"
to_maintenance
echo offline >"$work/fault"
keys Enter
status_line_shows "LPT1: printer off line for 1 s" 5 ||
    fail "head cleaning on an off-line printer: no wait said: $(screen | tail -n 1)"
keys Escape
# The program ends by it well within the BIOS time-out's 10 s.
for ((i = 0; i < 50; i++)); do [ -s "$work/status" ] && break; sleep 0.1; done
[ -s "$work/status" ] || fail "Esc in a BIOS print wait: the program waits on: $(screen | tail -n 1)"
status_is 1 "Esc in a BIOS print wait"
grep -qF "wait cancelled with Esc" <<<"$(screen; cat "$work/stderr")" ||
    fail "Esc in a BIOS print wait: the program did not end by it: $(screen | grep -v '^ *$' | tail -n 3)"


# --- Ctrl+C in an off-line wait between the counter's two writes: the stop waits for the
# record's end, and says so at once over the wait's own notice.
start "FAKE_PPDEV_PATH=/dev/fake-parport0 FAKE_PPDEV_OFFLINE_AFTER_WRITES=1 LD_PRELOAD='$shim' XDG_STATE_HOME='$work/stop-state' '$binary' --port /dev/fake-parport0 --no-backup"
to_counter_clear
status_line_shows "LPT1: printer off line for 1 s" 5 ||
    fail "the counter's second write on an off-line printer: no wait said: $(screen | tail -n 1)"
keys C-c
status_line_shows "Stopping once a record of EEPROM writes" 3 ||
    fail "the first Ctrl+C in the wait gives no sign: $(screen | tail -n 1)"
keys C-c
status_is 130 "a second Ctrl+C in the wait"

finish
