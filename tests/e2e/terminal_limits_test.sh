#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# End-to-end: the terminal at its limits, each case in a tmux server of its own, all at once. An
# 80x25 terminal (the Linux console) still shows the host's notices, a paste of any length drives
# nothing, a burst past the key queue is said, a small terminal is told the size it needs with
# the way out, and a terminal without an alternate screen is left clean.
# Usage: terminal_limits_test.sh PATH-TO-vudovo-service PATH-TO-libfake_ppdev.so
set -euo pipefail

binary=$(readlink -f "$1")
shim=$(readlink -f "$2")
work=$(mktemp -d)
trap 'for s in "$work"/*.sock; do tmux -S "$s" kill-server 2>/dev/null || true; done; rm -rf "$work"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0"

# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

# NAME WIDTH HEIGHT TERM COMMAND: a tmux server of its own, which the library's screen, keys
# and shows then use (each case runs in a subshell of its own); the exit status in
# $work/NAME.status.
start_pane() {
    local name=$1 w=$2 h=$3 term=$4
    shift 4
    socket="$work/$name.sock"
    session=t
    printf '%s\n' "set -g default-terminal $term" >"$work/$name.conf"
    tmux -u -S "$socket" -f "$work/$name.conf" new-session -d -s "$session" -x "$w" -y "$h" \
        "export LC_ALL=C.UTF-8; $* 2>'$work/$name.err'; echo \$? >'$work/$name.status'; sleep 60"
}
virtual() { echo "'$binary' --eeprom '$work/$1.bin' --pages '$work/$1-pages'"; }

# Each case runs in the background; its failures go to a file of its own.
case_80x25() {
    fail() { echo "80x25: $*" >>"$work/80x25.failed"; }
    start_pane 80x25 80 25 tmux-256color "XDG_STATE_HOME='$work/s25' FAKE_PPDEV_PATH=/dev/fake-parport0 FAKE_PPDEV_FAIL=offline LD_PRELOAD='$shim' '$binary' --port /dev/fake-parport0 --no-backup"
    shows "Please select the model name." || { fail "no first screen"; return; }
    keys Enter
    shows "Select the destination." || { fail "no destination screen"; return; }
    keys Enter  # the destination record waits for the off-line printer
    shows "LPT1: printer off line for 1 s" 5 ||
        fail "an off-line printer is not said on the 25th row: $(screen | tail -n 2)"
    showing "Select the destination." || fail "the program's screen was lost"
    keys Escape
}
case_page() {
    fail() { echo "page: $*" >>"$work/page.failed"; }
    # At 80x25 there is no status line: a page written is said on row 25 all the same, and the
    # end of the session names the pages directory and the count.
    start_pane page 80 25 tmux-256color "$(virtual page)"
    to_service_items || { fail "no service menu"; return; }
    keys Up Enter
    shows "A4 pattern will print." || { fail "no check page screen"; return; }
    keys Enter
    shows "page-0001.png written" 60 || fail "a page written is not said at 80x25: $(screen | tail -n 2)"
    keys C-c
    wait_for_file "$work/page.status" || { fail "the session did not end"; return; }
    grep -qF "1 page written to '$work/page-pages' (page-0001.png)" "$work/page.err" ||
        fail "the end does not say the page: $(cat "$work/page.err")"
}
case_drop() {
    fail() { echo "drop: $*" >>"$work/drop.failed"; }
    # Keys typed while the program reads none (the check page printing) past what the queue
    # holds: the rest are dropped, the terminal beeps, and the count is said.
    start_pane drop 80 26 tmux-256color "$(virtual drop)"
    tmux -S "$socket" pipe-pane -o -t "$session" "cat >>'$work/drop.out'"
    to_service_items || { fail "no service menu"; return; }
    keys Up Enter
    shows "A4 pattern will print." || { fail "no check page screen"; return; }
    keys Enter
    shows "A4 pattern is printing now." 30 || { fail "not printing"; return; }
    keys -l "$(printf 'x%.0s' $(seq 400))"
    shows "typed ahead dropped so far" 30 || fail "dropped keys are not said: $(screen | tail -n 1)"
    grep -q $'\a' "$work/drop.out" || fail "no beep for the keys dropped"
    keys C-c
}
case_paste() {
    fail() { echo "paste: $*" >>"$work/paste.failed"; }
    start_pane paste 80 26 tmux-256color "$(virtual paste)"
    to_service_items || { fail "no service menu"; return; }
    # A bracketed paste of 2,100 bytes with lines in it, and then a slow one, a piece each 0.6 s
    # (the slowness is what is tried, not a wait for the program).
    printf 'a%.0s' $(seq 2100) >"$work/paste.txt"
    printf '\nsecond line\n' >>"$work/paste.txt"
    tmux -S "$socket" load-buffer "$work/paste.txt"
    tmux -S "$socket" paste-buffer -p -t "$session"
    keys -l $'\e[200~'
    for piece in "x" $'\r' "y" $'\e[B' $'\r'; do
        sleep 0.6
        keys -l "$piece"
    done
    keys -l $'\e[201~'
    # Esc after the pastes: from the service menu it leads to the end screen; had a paste
    # chosen an entry, it would lead back to the service menu instead.
    keys Escape
    shows "This Service Program is completed." 10 ||
        fail "a paste drove the menus: $(screen | grep -v '^ *$' | head -n 3)"
    keys Escape
}
case_burst() {
    fail() { echo "burst: $*" >>"$work/burst.failed"; }
    start_pane burst 80 26 tmux-256color "$(virtual burst)"
    shows "Please select the model name." || { fail "no first screen"; return; }
    # 300 keys at once, more than the queue's 256 and the BIOS buffer's 15: the model selection
    # reads them (and ignores an x), so none is dropped and none said; the rest waits in the
    # terminal until there is room, and the key after them still acts.
    keys -l "$(printf 'x%.0s' $(seq 300))"
    keys Enter
    shows "Select the destination." 30 || fail "the key after a burst did not act: $(screen | head -n 12)"
    showing "dropped" && fail "keys the program read were dropped: $(screen | tail -n 1)"
    keys C-c
}
case_reading() {
    fail() { echo "reading: $*" >>"$work/reading.failed"; }
    start_pane reading 80 26 tmux-256color "$(virtual reading)"
    to_service_items || { fail "no service menu"; return; }
    # 501 Downs at once on the 4-entry menu while the program reads them: none is dropped, so
    # the highlight ends on entry 2 (501 = 4 x 125 + 1), and Enter opens Maintenance.
    keys -l "$(printf '\033[B%.0s' $(seq 501))"
    keys Enter
    shows "<<  Maintenance  >>" 30 || fail "501 Downs did not end on Maintenance: $(screen | head -n 12)"
    showing "dropped" && fail "keys the program read were dropped: $(screen | tail -n 1)"
    keys C-c
}
case_wait() {
    fail() { echo "wait: $*" >>"$work/wait.failed"; }
    # A printer off line at the destination's write, and the terminal made too small during
    # the wait: the size message says the wait and how to end it, and Esc ends it as in every
    # wait.
    start_pane wait 80 26 tmux-256color "FAKE_PPDEV_PATH=/dev/fake-parport0 FAKE_PPDEV_FAIL=offline \
        FAKE_PPDEV_EEPROM='$work/wait-ee.bin' LD_PRELOAD='$shim' '$binary' --port /dev/fake-parport0 --no-backup"
    shows "Please select the model name." || { fail "no first screen"; return; }
    keys Enter
    shows "Select the destination." || return
    keys Enter
    shows "off line" 20 || { fail "no wait for the off-line printer: $(screen | tail -n 1)"; return; }
    tmux -S "$socket" resize-window -t "$session" -x 80 -y 24
    shows "The terminal is 80x24" 10 || { fail "no size message: $(screen)"; return; }
    showing "off line" || fail "the size message does not say the wait: $(screen)"
    showing "Esc ends the wait" || fail "the size message does not say Esc: $(screen)"
    keys Escape
    local i
    for ((i = 0; i < 200; i++)); do
        [ -f "$work/wait.status" ] && break
        sleep 0.05
    done
    [ -f "$work/wait.status" ] || fail "Esc did not end the wait behind the size message"
}
case_small() {
    fail() { echo "small: $*" >>"$work/small.failed"; }
    start_pane small 40 10 tmux-256color "$(virtual small)"
    shows "The terminal is 40x10" || { fail "not told its size: $(screen)"; return; }
    showing "Ctrl+C to leave." || fail "40x10: no way out shown: $(screen)"
    screen | awk 'length > 40 { bad = 1 } END { exit bad }' || fail "40x10: a line is cut"
    tmux -S "$socket" resize-window -t "$session" -x 20 -y 5
    shows "20x5" 10 || fail "20x5: not told its new size: $(screen)"
    showing "Ctrl+C to leave." || fail "20x5: no way out shown: $(screen)"
    # Wide but too low, then larger than the screen: nothing of the size message (written across
    # 120 columns) stays beside or below the screen.
    tmux -S "$socket" resize-window -t "$session" -x 120 -y 24
    shows "120x24" 10 || fail "120x24: not told its new size: $(screen)"
    tmux -S "$socket" resize-window -t "$session" -x 120 -y 30
    shows "Please select the model name." 10 || fail "120x30: no first screen: $(screen)"
    local beside below
    beside=$(screen | sed -n '1,25p' | cut -c 81-)
    below=$(screen | sed -n '27,$p')
    if grep -q '[^ ]' <<<"$beside"; then fail "120x30: text beside the screen: $beside"; fi
    if grep -q '[^ ]' <<<"$below"; then fail "120x30: text below the screen: $below"; fi
    keys C-c
}
case_vt100() {
    fail() { echo "vt100: $*" >>"$work/vt100.failed"; }
    # No alternate screen: at the end the status line's row is clean, and the shell's next line
    # comes below the screen.
    socket="$work/vt100.sock"
    session=t
    printf '%s\n' "set -g default-terminal vt100" >"$work/vt100.conf"
    tmux -u -S "$socket" -f "$work/vt100.conf" new-session -d -s "$session" -x 80 -y 27 \
        "export LC_ALL=C.UTF-8 TERM=vt100; $(virtual vt100) 2>'$work/vt100.err'; echo \$? >'$work/vt100.status'; echo AFTER-THE-PROGRAM; sleep 60"
    shows "Please select the model name." || { fail "no first screen"; return; }
    keys Escape
    shows "This Service Program is completed." || return
    keys Escape
    shows "AFTER-THE-PROGRAM" 10 || { fail "the program did not end"; return; }
    local row
    row=$(screen | grep -n "AFTER-THE-PROGRAM" | cut -d: -f1)
    [ "$row" -ge 26 ] || fail "the shell's line is at row $row, inside the screen"
    [[ $(screen | sed -n 26p) != *LPT1* ]] || fail "the status line was left behind"
    # The program's own clear at its end reaches the terminal: the end screen does not stay.
    if grep -qF "This Service Program is completed." <<<"$(screen)"; then
        fail "the end screen stayed after the program ended"
    fi
}

for c in case_80x25 case_page case_drop case_paste case_burst case_reading case_wait case_small case_vt100; do "$c" & done
wait
for f in "$work"/*.failed; do
    [ -f "$f" ] || continue
    while read -r line; do fail "$line"; done <"$f"
done
finish
