#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# End-to-end: the real vudovo-service in a real terminal (tmux), keys sent, screens read back.
# Usage: terminal_test.sh PATH-TO-vudovo-service
set -euo pipefail

binary=$(readlink -f "$1")
work=$(mktemp -d)
session="vudovo-e2e-$$"
socket="$work/tmux.sock"
trap 'tmux -S "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}  # this test stops at its first failure

# A prepared EEPROM: the factory image's bytes that matter, protect counter 4660 (34h, 12h).
python3 - "$work/eeprom.bin" <<'PY'
import sys
e = bytearray(256)
e[0x02] = 0x04          # destination Full Custom: the boot's destination step rewrites it
e[0x03:0x08] = bytes([3, 0x37, 0x31, 0x30, 0])
e[0x2C], e[0x2D] = 0x34, 0x12
open(sys.argv[1], "wb").write(e)
PY

start_program "'$binary' --eeprom '$work/eeprom.bin' --pages '$work/pages' --trace '$work/trace.txt'"

wait_for "Please select the model name."
showing "<*><*><*>  RUVIZ Inkjet Printer Service Program boot process  <*><*><*>" || fail "banner"
[[ $(screen | tail -n 1) == *"LPT1: virtual printer"* ]] || fail "status line"
keys Enter
wait_for "Select the destination."
keys Enter
wait_for "Complete the changing destination."
wait_for "Do you start the Service Program?"

# The model check.
keys Down Down Enter
wait_for "Printer model name is Revur VUDOVO 710"
keys Escape
wait_for "Do you start the Service Program?"

# Perform, then the protect counter: read, clear, read back.
keys Enter
wait_for "<><> SERVICE ITEMS <><>"
keys Down Enter
wait_for "<<  Maintenance  >>"
keys Up Enter
wait_for "Protect counter  CHECK/CLEAR"
read_and_clear_counter 4660
keys Enter
wait_for "Counter Value (dec) = 0"
keys Escape
wait_for "Protect counter  CHECK/CLEAR"
keys Escape
wait_for "<<  Maintenance  >>"
keys Escape
wait_for "<><> SERVICE ITEMS <><>"

# The A4 check page.
keys Up Enter
wait_for "A4 pattern will print."
keys Enter
wait_for "A4 pattern is printing now."
for ((i = 0; i < 600; i++)); do
    [ -f "$work/pages/page-0001.png" ] && break
    sleep 0.1
done
[ -f "$work/pages/page-0001.png" ] || fail "no page-0001.png in the pages directory"
wait_for "<><> SERVICE ITEMS <><>" 30
# The page written (by the writer thread) is named on the status line while the menu waits.
wait_for "page-0001.png written to" 5
wait_for "last page page-0001.png" 10

# Leave: end screen, then Esc.
keys Escape
wait_for "This Service Program is completed."
keys Escape
wait_for_file "$work/status" || fail "the program did not end"
[ "$(cat "$work/status")" = 0 ] || fail "exit status $(cat "$work/status")"

# What landed in the EEPROM file.
python3 - "$work/eeprom.bin" <<'PY' || fail "EEPROM file contents"
import sys
e = open(sys.argv[1], "rb").read()
assert len(e) == 256, len(e)
assert e[0x02] == 0x00 and e[0x03] == 3 and e[0x04:0x08] == b"710\0", "destination record"
assert e[0x19] == 0x82 and e[0x1B] == 0x02 and e[0x6C] == 0x01, "destination record"
assert e[0x1D] == 0x00, "closing write of 1Dh"
assert e[0x2C] == 0 and e[0x2D] == 0, "protect counter cleared"
PY
grep -q "^< .*# identification reply" "$work/trace.txt" || fail "trace has no identification reply"
grep -q "page written" "$work/trace.txt" || fail "trace does not note the page"

echo "1 passed, 0 failed"
