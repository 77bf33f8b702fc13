#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# End-to-end on a USB printer: the real vudovo-service --port usb under a umockdev testbed whose
# printer-class device is answered by the virtual printer. Pre-flight refusals, then a session in
# tmux through the destination write, "Get" and a protect counter read, its trace compared with
# the same session on the virtual printer, then the ways a session ends badly. After every run
# the kernel's printer driver is bound again and the interface released.
# Usage: usb_test.sh PATH-TO-vudovo-service PATH-TO-usb_printer_testbed
set -euo pipefail

binary=$(readlink -f "$1")
testbed=$(readlink -f "$2")
work=$(mktemp -d)
chmod 755 "$work"
session="vudovo-usb-$$"
socket="$work/tmux.sock"
trap 'tmux -S "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
# umockdev's preload library is not the sanitizer runtime; let it come first.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0"
export XDG_STATE_HOME="$work/state"

# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

# The driver bound again and the interface free: what every way out must leave.
released() {
    local what=$1
    grep -qx "driver=usblp" "$work/device.state" && grep -qx "claimed=0" "$work/device.state" ||
        fail "$what: device not given back: $(tr '\n' ' ' <"$work/device.state")"
}

# Pre-flight: each refusal has its message and status 3, before any screen.
preflight() {
    local what=$1 expect=$2 status=0
    shift 2
    rm -f "$work/device.state"
    "$testbed" --state "$work/device.state" "$@" -- "$binary" --port usb \
        </dev/null >"$work/out" 2>"$work/err" || status=$?
    [ "$status" -eq 3 ] || fail "$what: exit status $status, not 3 ($(cat "$work/err"))"
    grep -qF -- "$expect" "$work/err" || fail "$what: message lacks '$expect': $(cat "$work/err")"
}
preflight "no device" "no USB printer found" --no-device
preflight "unidirectional" "is unidirectional only" --protocol 1
released "unidirectional"
preflight "IEEE 1284.4 only" "it speaks IEEE 1284.4 packets" --protocol 3
preflight "held by another program" "held by another program" --busy
released "held by another program"
preflight "another model" "reports itself as RUVIZ ZA-200" --model "ZA-200"
preflight "a longer model name" "reports itself as RUVIZ VUDOVO 7100" --model "VUDOVO 7100"
released "another model"
# Permission: a node nobody may open; root is held to the mode too, without its capability to
# override file permissions.
if [ "$(id -u)" -eq 0 ]; then
    preflight "permission" "permission denied" --node-mode 0000 -- \
        setpriv --bounding-set=-dac_override,-dac_read_search
else
    preflight "permission" "permission denied" --node-mode 0000
fi
grep -qF 'ATTRS{idVendor}=="1209", ATTRS{idProduct}=="0710"' "$work/err" ||
    fail "permission: no udev rule: $(cat "$work/err")"
status=0
"$binary" --port usb:1-x </dev/null >/dev/null 2>"$work/err" || status=$?
[ "$status" -eq 2 ] && grep -qF "usb:VID:PID" "$work/err" || fail "bad --port usb: form accepted"

# --list-ports names the printer, its device ID and that it can answer, and takes nothing from
# the kernel's driver.
"$testbed" --state "$work/device.state" -- "$binary" --list-ports >"$work/out" 2>"$work/err" ||
    fail "--list-ports: $(cat "$work/err")"
grep -qE "^usb:1-2 +USB 1209:0710 +bidirectional +RUVIZ VUDOVO 710$" "$work/out" || fail "--list-ports: $(cat "$work/out")"
released "--list-ports"

# An operation without a terminal: the same program, the same answer.
"$testbed" --state "$work/device.state" -- "$binary" --port usb:1209:0710 --json identify \
    >"$work/out" 2>"$work/err" || fail "identify: $(cat "$work/err")"
grep -qF '"Revur VUDOVO 710"' "$work/out" || fail "identify: $(cat "$work/out")"
released "identify"

# The operations read replies straight from bulk IN (--pace port, the default): a dump is the
# printer's EEPROM, with a reply for every address in the trace.
"$testbed" --state "$work/device.state" --eeprom "$work/pace.bin" -- "$binary" --port usb \
    --trace "$work/pace-trace.txt" eeprom dump -o "$work/pace-dump.bin" >/dev/null 2>"$work/err" ||
    fail "a dump through bulk IN: $(cat "$work/err")"
cmp -s "$work/pace-dump.bin" "$work/pace.bin" || fail "a dump through bulk IN is not the printer's EEPROM"
[ "$(grep -c '^<' "$work/pace-trace.txt")" = 256 ] || fail "a dump through bulk IN: not 256 replies"
released "a dump through bulk IN"

# A device ID of the full 1,022 bytes that GET_DEVICE_ID can carry, its maker's field long: the
# model check passes, and every write is still one row with its address.
long_maker=$(printf 'A%.0s' $(seq 975))
record="$work/state/vudovo-service/service.sqlite"
remove_record "$record"
"$testbed" --state "$work/device.state" --eeprom "$work/long-id.bin" --manufacturer "$long_maker" \
    -- "$binary" --port usb counter --clear --yes >"$work/out" 2>"$work/err" ||
    fail "a 1,022-byte device ID: $(cat "$work/err")"
released "a 1,022-byte device ID"
journal=$(journal_lines "$record")
[ "$(wc -l <<<"$journal")" -eq 2 ] || fail "a 1,022-byte device ID: $(wc -l <<<"$journal") rows"
[ "$(grep -c "device=\"MFG:$long_maker;[^\"]*\" address=2[CD] name=protect-counter-\(low\|high\) value=00" <<<"$journal")" = 2 ] ||
    fail "a 1,022-byte device ID: $(cut -c 1-120 <<<"$journal")"
# That write was preceded by a backup of the EEPROM as it was; with --no-backup there is none.
ls "$work"/state/vudovo-service/backups/*.bin >/dev/null 2>&1 || fail "no backup before counter --clear"
before=$(ls "$work"/state/vudovo-service/backups | wc -l)
"$testbed" --state "$work/device.state" --eeprom "$work/long-id.bin" -- "$binary" --port usb \
    --no-backup counter --clear --yes >/dev/null 2>&1 || fail "counter --clear --no-backup"
[ "$(ls "$work"/state/vudovo-service/backups | wc -l)" = "$before" ] || fail "--no-backup made a backup"

# A prepared EEPROM: destination Full Custom (the boot's destination step rewrites it) and
# protect counter 4660.
python3 - "$work/eeprom.bin" <<'PY'
import sys
e = bytearray(256)
e[0x02] = 0x04
e[0x03:0x08] = bytes([3, 0x37, 0x31, 0x30, 0])
e[0x2C], e[0x2D] = 0x34, 0x12
open(sys.argv[1], "wb").write(e)
PY
cp "$work/eeprom.bin" "$work/eeprom-virtual.bin"
mkdir -p "$work/pages-usb"

# Runs a command line as the library's start_program does (the first word names the case).
start() { start_program "$2"; }
ended_with() {
    local what=$1 expect=$2
    wait_for_file "$work/status" || true
    [ "$(cat "$work/status" 2>/dev/null)" = "$expect" ] ||
        fail "$what: exit status $(cat "$work/status" 2>/dev/null), not $expect"
    # The terminal is back: out of the alternate screen, the cursor shown.
    [ "$(tmux -S "$socket" display-message -p -t "$session" '#{alternate_on}')" = 0 ] ||
        fail "$what: the terminal was left in the alternate screen"
}
# The session: destination written, "Get", the check pattern page, the protect counter read, the
# end screen.
session_keys() {
    wait_for "Please select the model name."
    keys Enter
    wait_for "Select the destination."
    keys Enter
    wait_for "Complete the changing destination."
    wait_for "Do you start the Service Program?"
    keys Down Down Enter
    wait_for "Printer model name is Revur VUDOVO 710"
    keys Escape
    wait_for "Do you start the Service Program?"
    keys Enter
    wait_for "<><> SERVICE ITEMS <><>"
    keys Down Down Down Enter
    wait_for "A4 pattern will print."
    keys Enter
    wait_for "<><> SERVICE ITEMS <><>" 60
    keys Down Enter
    wait_for "<<  Maintenance  >>"
    keys Up Enter
    wait_for "Protect counter  CHECK/CLEAR"
    keys Enter
    wait_for "Counter Value (dec) = 4660"
    keys Escape
    wait_for "Protect counter  CHECK/CLEAR"
    keys Escape
    wait_for "<<  Maintenance  >>"
    keys Escape
    wait_for "<><> SERVICE ITEMS <><>"
    keys Escape
    wait_for "This Service Program is completed."
    escape_end_screen || true
}

start usb "'$testbed' --eeprom '$work/eeprom.bin' --pages '$work/pages-usb' --state '$work/device.state' -- '$binary' --port usb --no-backup --trace '$work/trace-usb.txt'"
wait_for "Please select the model name."
[[ $(screen | tail -n 1) == *"LPT1: USB printer usb:1-2 1209:0710 (RUVIZ VUDOVO 710)"* ]] ||
    fail "status line does not name the USB printer: $(screen | tail -1)"
session_keys
ended_with "USB session" 0
released "USB session"
python3 - "$work/eeprom.bin" <<'PY' || fail "the printer's EEPROM after the USB session"
import sys
e = open(sys.argv[1], "rb").read()
assert e[0x02] == 0x00 and e[0x03] == 3 and e[0x04:0x08] == b"710\0", "destination record"
assert e[0x19] == 0x82 and e[0x1B] == 0x02 and e[0x6C] == 0x01, "destination record"
assert e[0x1D] == 0x00, "closing write of 1Dh"
assert e[0x2C] == 0x34 and e[0x2D] == 0x12, "protect counter kept"
PY
grep -q "port=\"usb\" device=\"MFG:RUVIZ;[^\"]*MDL:VUDOVO 710;[^\"]*\" address=02" <<<"$(journal_lines "$work/state/vudovo-service/service.sqlite")" ||
    fail "the record lacks the destination write on usb"

# The same keys on the virtual printer: the same bytes each way.
start virtual "'$binary' --eeprom '$work/eeprom-virtual.bin' --pages '$work/pages-virtual' --trace '$work/trace-virtual.txt'"
session_keys
ended_with "virtual session" 0
bytes() { grep "^$1 " "$2" | sed -e 's/  #.*//' -e "s/^$1 //" | tr -d '\n '; }
for way in ">" "<"; do
    [ "$(bytes "$way" "$work/trace-usb.txt")" = "$(bytes "$way" "$work/trace-virtual.txt")" ] ||
        fail "the USB trace's '$way' bytes differ from the virtual printer's"
done
[ -n "$(bytes "<" "$work/trace-usb.txt")" ] || fail "the USB trace has no replies"
cmp -s "$work/eeprom.bin" "$work/eeprom-virtual.bin" || fail "the two EEPROMs differ"
cmp -s "$work/pages-usb/page-0001.png" "$work/pages-virtual/page-0001.png" ||
    fail "the check pattern pages differ (or one is missing)"

# Undo of a destination change on USB: the 20 addresses the boot's destination step writes each
# hold another byte first; after the session, undo puts them back from its backup, and refuses a
# printer whose other bytes differ from that backup.
destination_image "$work/undo.bin"
cp "$work/undo.bin" "$work/undo-before.bin"
start undo "'$testbed' --eeprom '$work/undo.bin' --state '$work/device.state' -- '$binary' --port usb"
destination_session_keys
ended_with "destination session" 0
released "destination session"
cmp -s "$work/undo.bin" "$work/undo-before.bin" && fail "the destination session wrote nothing"
on_testbed() {
    "$testbed" --state "$work/device.state" --eeprom "$1" -- "$binary" --port usb "${@:2}" </dev/null
}
"$binary" --json backups </dev/null >"$work/backups.json" || fail "backups: status $?"
python3 - "$work/backups.json" <<'PY' || fail "backups --json: $(cat "$work/backups.json")"
import json, sys
d = json.load(open(sys.argv[1]))
sessions = [s for b in d["backups"] for s in b["sessions"] if s["port"] == "usb"]
last = sessions[-1]
assert len(last["addresses"]) == 20 and last["writes"] == 21, last
PY
on_testbed "$work/undo.bin" undo >"$work/undo-plan.txt" || fail "undo plan: status $?"
grep -qF "Would put back 20 addresses" "$work/undo-plan.txt" || fail "undo plan: $(cat "$work/undo-plan.txt")"
other_printer "$work/undo.bin" "$work/other.bin"
cp "$work/other.bin" "$work/other-before.bin"
status=0
on_testbed "$work/other.bin" undo --yes >/dev/null 2>"$work/err" || status=$?
[ "$status" -eq 4 ] && grep -qF "another printer" "$work/err" ||
    fail "undo on another printer: status $status: $(cat "$work/err")"
cmp -s "$work/other.bin" "$work/other-before.bin" || fail "undo on another printer wrote"
released "undo refused"
on_testbed "$work/undo.bin" undo --yes --json >"$work/undo.json" 2>"$work/err" ||
    fail "undo --yes: $(cat "$work/err")"
python3 - "$work/undo.json" <<'PY' || fail "undo --yes --json: $(cat "$work/undo.json")"
import json, sys
d = json.load(open(sys.argv[1]))
assert d["written"] and len(d["addresses"]) == 20, d
assert all(a["read_back"] == a["new"] for a in d["addresses"]), d
PY
cmp -s "$work/undo.bin" "$work/undo-before.bin" || fail "undo did not put back the EEPROM as it was"
released "undo"

# A signal during the session: 143, the device given back.
start signal "'$testbed' --eeprom '$work/eeprom.bin' --state '$work/device.state' -- '$binary' --port usb"
wait_for "Please select the model name."
pid=$(program_pid)
[ -n "$pid" ] && kill -TERM "$pid"
ended_with "SIGTERM" 143
released "SIGTERM"

# A printer whose parser kept a frame an earlier session cut short: the session's soft reset
# before its first byte drops it, so the identification request is not taken as that frame's
# address and value.
cp "$work/eeprom.bin" "$work/cut.bin"
out=$("$testbed" --state "$work/device.state" --eeprom "$work/cut.bin" --cut-frame 1B7C00050003FC81 -- \
    "$binary" --port usb --trace "$work/cut.trace" identify </dev/null) || fail "identify after a cut frame: status $?"
[ "$out" = "Revur VUDOVO 710" ] || fail "identify after a cut frame: $out"
cmp -s "$work/eeprom.bin" "$work/cut.bin" || fail "the cut frame took the session's first bytes as a write"
grep -qF "# LPT1 reset before the first byte: the USB printer class's soft reset" "$work/cut.trace" ||
    fail "the trace does not show the reset: $(head -n 3 "$work/cut.trace")"

# The ways the link fails on USB: message on the screen or on stderr, status 1, the device given
# back. A printer that never answers; a bulk OUT that stalls (the frame is not taken: the status
# line says the printer is busy within a second or two, then the BIOS time-out loses the bytes and
# the reply never comes); a device unplugged mid-session.
fault() {
    local what=$1 expect=$2 options=$3
    start fault "'$testbed' --eeprom '$work/eeprom.bin' --state '$work/device.state' $options -- '$binary' --port usb --no-backup 2>'$work/err'"
    to_boot_menu
    keys Down Down Enter
    [ "$what" = "stalled bulk OUT" ] && wait_for "LPT1: printer busy for 1 s, not taking bytes" 10
    wait_for_file "$work/status" || true
    sleep 0.5
    ended_with "$what" 1
    grep -qF -- "$expect" <<<"$(screen; cat "$work/err")" ||
        fail "$what: no '$expect': $(screen | grep -v '^ *$' | tail -3) $(cat "$work/err")"
    [ "$what" = unplugged ] || released "$what"  # an unplugged device has nothing to give back
}
fault "no reply data" "Printer is not Ready." --silent
fault "stalled bulk OUT" "bytes were not taken by the printer" --stall
fault "unplugged" "was disconnected while sending to it" "--unplug-after 11"

finish
