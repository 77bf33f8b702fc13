#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# End-to-end: the files around a session and the signals around a run, as a hostile world
# gives them. A service record that cannot be written stops the writes; undo and backups read
# only their own backups; the record's text reaches the terminal escaped; early signals are stops that put the
# port back; a USB printer killed during a dump has only whole frames.
# Usage: hostile_test.sh PATH-TO-vudovo-service PATH-TO-libfake_ppdev.so [PATH-TO-usb_printer_testbed]
set -euo pipefail

binary=$(readlink -f "$1")
shim=$(readlink -f "$2")
testbed=$(readlink -f "${3:-}" 2>/dev/null || true)
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0"
device=/dev/fake-parport0
export XDG_STATE_HOME="$work/state"
state="$XDG_STATE_HOME/vudovo-service"

# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

ppdev() {
    FAKE_PPDEV_PATH=$device FAKE_PPDEV_EEPROM="$work/ee.bin" FAKE_PPDEV_LOG="$work/ports.log" \
        LD_PRELOAD="$shim" timeout 60 "$binary" --port "$device" "$@" </dev/null
}
ppdev eeprom dump -o "$work/factory.bin" >/dev/null 2>&1 || { echo "no dump"; exit 1; }
python3 - "$work/factory.bin" "$work/change.bin" <<'PY'
import sys
e = bytearray(open(sys.argv[1], "rb").read())
e[0x2C], e[0x2D], e[0x10], e[0x11], e[0x12] = 0, 0, 1, 2, 3
open(sys.argv[2], "wb").write(e)
PY

# A record that cannot take a row: the writes are withheld (status 2, the EEPROM as it was, the
# reason said), and nothing claims they were made.
rm -rf "$state"
mkdir -p "$state/service.sqlite"  # a directory where the record goes
cp "$work/ee.bin" "$work/before.bin"
status=0
ppdev eeprom restore "$work/change.bin" --yes >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 2 ] || fail "record not written: status $status, not 2: $(cat "$work/err")"
cmp -s "$work/ee.bin" "$work/before.bin" || fail "record not written: the EEPROM changed"
grep -qF "is not a regular file (a directory)" "$work/err" ||
    fail "record not written: $(cat "$work/err")"
grep -qF "nothing was written" "$work/err" || fail "record not written: $(cat "$work/err")"
rmdir "$state/service.sqlite"

# The trace never becomes the record, its log, a backup or a page, existing or not.
rm -rf "$state"
for t in "$state/service.sqlite" "$state/service.sqlite-wal" "$state/backups/x.txt" \
    "$state/backups/sub/x.txt"; do
    status=0
    ppdev --trace "$t" eeprom restore "$work/change.bin" --yes >/dev/null 2>"$work/err" || status=$?
    [ "$status" -eq 2 ] || fail "--trace $t: status $status"
    cmp -s "$work/ee.bin" "$work/before.bin" || fail "--trace $t: the EEPROM changed"
done
status=0
"$binary" --eeprom "$work/v.bin" --trace "$state/pages/deep/t.txt" identify \
    >/dev/null 2>"$work/err" || status=$?
[ "$status" -eq 2 ] && grep -qF "is in the pages directory" "$work/err" ||
    fail "a trace among the pages: $status $(cat "$work/err")"

# Forged backups: a record naming a file elsewhere, one that climbs out of the directory, a
# link: undo writes nothing, and backups says what each is. The record's text is shown escaped.
rm -rf "$state"
ppdev eeprom restore "$work/change.bin" --yes >/dev/null 2>&1 || fail "a restore to undo"
cp "$work/ee.bin" "$work/restored.bin"
real=$(ls "$state"/backups/*.bin | head -n 1)
python3 - "$real" "$work/forged.bin" <<'PY'
import sys
e = bytearray(open(sys.argv[1], "rb").read())
e[0x2C] = 0xEE
open(sys.argv[2], "wb").write(e)
PY
ln -s "$work/forged.bin" "$state/backups/20261224T000000Z-link.bin"
record="$state/service.sqlite"
for forged in "$work/forged.bin" "$state/backups/../../forged.bin" "$state/backups/20261224T000000Z-link.bin"; do
    sqlite3 "$record" "UPDATE sessions SET backup = '$forged' WHERE backup IS NOT NULL"
    status=0
    ppdev undo --yes --force >"$work/out" 2>"$work/err" || status=$?
    [ "$status" -eq 2 ] || fail "forged backup $forged: status $status: $(cat "$work/err")"
    cmp -s "$work/ee.bin" "$work/restored.bin" || fail "forged backup $forged: the EEPROM changed"
    "$binary" backups >"$work/out" 2>&1 || true
    grep -qF "not read" "$work/out" || fail "backups does not mark $forged: $(cat "$work/out")"
done
# A backup changed at an address the session wrote: refused with status 4, the address named.
sqlite3 "$record" "UPDATE sessions SET backup = '$real' WHERE backup IS NOT NULL"
python3 - "$real" <<'PY'
import sys
e = bytearray(open(sys.argv[1], "rb").read())
e[0x2C] ^= 0xFF
open(sys.argv[1], "wb").write(e)
PY
status=0
ppdev undo --yes >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 4 ] && grep -qF "disagrees with the service record" "$work/err" ||
    fail "a changed backup: status $status: $(cat "$work/err")"
cmp -s "$work/ee.bin" "$work/restored.bin" || fail "a changed backup: the EEPROM changed"
"$binary" backups >"$work/out" 2>&1
grep -qF "disagrees with the service record at 2C" "$work/out" || fail "backups: $(cat "$work/out")"
# Terminal controls in the record's fields come out escaped on stdout and stderr.
sqlite3 "$record" "DELETE FROM writes; DELETE FROM sessions;
  INSERT INTO sessions(id, started, port, device, backup) VALUES
    (char(27) || ']0;pwned' || char(7) || char(27) || '[2J' || char(155) || '2J', '2026-12-24T00:00:00Z',
     '/dev/fake-parport0', 'x' || char(8238), '$state/backups/x.bin');
  INSERT INTO writes(session, time, address, value, old, name)
    SELECT id, '2026-12-24T00:00:00Z', 44, 0, 144, '' FROM sessions;"
"$binary" backups >"$work/out" 2>&1 || true
"$binary" backups --json >>"$work/out" 2>&1 || true
"$binary" records >>"$work/out" 2>&1 || true
"$binary" records --json >>"$work/out" 2>&1 || true
"$binary" record >>"$work/out" 2>&1 || true
ppdev undo >>"$work/out" 2>&1 || true
ppdev undo --session "$(printf '\033[2J')" >>"$work/out" 2>&1 || true
if grep -q $'\033' "$work/out"; then fail "an escape reached the terminal: $(cat -v "$work/out")"; fi
if grep -q $'\u009b\\|\u202e' "$work/out"; then fail "a C1 control or a bidi override reached the terminal: $(cat -v "$work/out")"; fi
grep -qF '\x1B]0;pwned' "$work/out" || fail "the session id is not shown escaped: $(cat -v "$work/out")"

# Early signals: a SIGTERM in the first milliseconds is a stop the program takes (exit status
# 143), never a death by the signal's default action once anything is opened (before the
# program's first instruction runs, nothing is), and a port that was opened is put back
# (released and closed).
python3 - "$binary" "$shim" "$device" "$work" <<'PY' || fail "early SIGTERMs went wrong"
import os, signal, subprocess, sys, time
binary, shim, device, work = sys.argv[1:5]
env = dict(os.environ, FAKE_PPDEV_PATH=device, FAKE_PPDEV_EEPROM=work + "/ee.bin",
           FAKE_PPDEV_LOG=work + "/early.log", LD_PRELOAD=shim)
bad = 0
for i in range(40):
    try:
        os.remove(work + "/early.log")
    except FileNotFoundError:
        pass
    p = subprocess.Popen([binary, "--port", device, "eeprom", "dump", "-o", "%s/early-%d.bin" % (work, i)],
                         env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    time.sleep((i % 20) / 1000)
    p.send_signal(signal.SIGTERM)
    code = p.wait(timeout=30)
    log = open(work + "/early.log").read().split("\n") if os.path.exists(work + "/early.log") else []
    log = [line for line in log if line]
    if code not in (0, 143) and not (code < 0 and not log):
        print("early SIGTERM %d: %s" % (i, "killed by the signal" if code < 0 else "status %d" % code))
        bad += 1
    if "open" in log and "close" not in log:
        print("early SIGTERM %d: the port was not put back" % i)
        bad += 1
sys.exit(1 if bad else 0)
PY

# USB: a SIGKILL during a dump leaves only whole frames at the printer (one transfer a frame).
if [ -x "$testbed" ]; then
    for i in 1 2 3 4 5 6; do
        rm -f "$work/usb.log"
        "$testbed" --log "$work/usb.log" --eeprom "$work/usb-ee.bin" -- "$binary" --port usb \
            eeprom dump -o "$work/usb-$i.bin" </dev/null >/dev/null 2>&1 &
        tb=$!
        sleep "0.$((2 + i))"
        # Only this run's program: other tests' programs may be running beside this one.
        for p in $(pgrep -f -- "$work/usb-$i.bin" || true); do
            [ "$(cat "/proc/$p/comm" 2>/dev/null)" = vudovo-service ] && kill -KILL "$p" 2>/dev/null
        done
        wait_bounded "$tb" 30 || true
        # Every bulk OUT is whole frames: the initialise command, EEPROM read frames with their
        # addresses.
        bad=$(grep '^OUT ' "$work/usb.log" | grep -vE '^OUT (1B40|1B7C00040021DE11[0-9A-F]{2})+$' || true)
        [ -z "$bad" ] || fail "SIGKILL $i during a USB dump: a part frame went out: $(head -n 3 <<<"$bad")"
    done
fi
finish
