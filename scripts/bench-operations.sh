#!/usr/bin/env bash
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

ppdev() { FAKE_PPDEV_PATH=/dev/fake-parport0 LD_PRELOAD=$shim "$binary" --port /dev/fake-parport0 "$@"; }
usb() { "$testbed" --eeprom "$work/usb-eeprom.bin" -- "$binary" --port usb "$@"; }

seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" </dev/null >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    printf '%.2f' "$(echo "$end - $start" | bc -l)"
}

echo "| port | operation | --pace port (s) | --pace program (s) |"
echo "|---|---|---|---|"
for port in ppdev usb; do
    for op in "identify" "counter" "eeprom restore $work/zeros.bin --only 30-34 --yes" "eeprom dump -o DUMP"; do
        row="| $port | ${op/$work\/zeros.bin/zeros.bin} |"
        for pace in port program; do
            rm -f "$work/dump-$pace.bin"
            # shellcheck disable=SC2086
            row+=" $(seconds $port --pace $pace ${op/DUMP/$work/dump-$pace.bin}) |"
        done
        echo "$row"
    done
done
