#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times the command-line operations on the real-port code paths, with real time: the ppdev
# stand-in of the tests and the umockdev USB printer, each with --pace port (the port's own
# reverse channel) and --pace program (the program's handshake and pauses), side by side.
# A benchmark, not a test: it asserts nothing. A program-pace dump takes about three minutes.
# Usage: scripts/bench-operations.sh [BUILD-DIR]   (default: build, with the tests built)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(readlink -f "${1:-build}")
binary=$build/vudovo-service
shim=$build/tests/libfake_ppdev.so
testbed=$build/tests/usb_printer_testbed
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME="$work/state" ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0"
head -c 256 /dev/zero >"$work/zeros.bin"

ppdev() {
    FAKE_PPDEV_PATH=/dev/fake-parport0 FAKE_PPDEV_EEPROM="$work/ppdev-eeprom.bin" LD_PRELOAD=$shim \
        "$binary" --port /dev/fake-parport0 "$@"
}
usb() { "$testbed" --eeprom "$work/usb-eeprom.bin" -- "$binary" --port usb "$@"; }

seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" </dev/null >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    printf '%.3f' "$(echo "$end - $start" | bc -l)"
}

echo "| port | operation | --pace port (s) | --pace program (s) |"
echo "|---|---|---|---|"
for port in ppdev usb; do
    # Five addresses that differ from the printer's, and back: each pace writes five.
    $port eeprom dump -o "$work/$port-base.bin" </dev/null >/dev/null 2>&1
    python3 - "$work/$port-base.bin" "$work/$port-changed.bin" <<'PY'
import sys
e = bytearray(open(sys.argv[1], "rb").read())
for a in range(0x30, 0x35):
    e[a] ^= 0x55
open(sys.argv[2], "wb").write(e)
PY
    row_identify="| $port | identify |"
    row_counter="| $port | counter |"
    row_restore="| $port | eeprom restore, 5 bytes written and read back (after a backup) |"
    row_undo="| $port | undo of that restore: 256 read, backed up, 5 written and read back |"
    row_dump="| $port | eeprom dump |"
    for pace in port program; do
        row_identify+=" $(seconds $port --pace $pace identify) |"
        row_counter+=" $(seconds $port --pace $pace counter) |"
        # Both printers keep their EEPROM from run to run: the undo puts the five back.
        row_restore+=" $(seconds $port --pace $pace eeprom restore "$work/$port-changed.bin" --only 30-34 --yes) |"
        row_undo+=" $(seconds $port --pace $pace undo --yes) |"
        rm -f "$work/dump-$pace.bin"
        row_dump+=" $(seconds $port --pace $pace eeprom dump -o "$work/dump-$pace.bin") |"
    done
    printf '%s\n' "$row_identify" "$row_counter" "$row_restore" "$row_undo" "$row_dump"
done
