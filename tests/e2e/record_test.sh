#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# End-to-end: the service record of a day's sessions. The screens read and clear the counter and
# print the check page; records, record and report then tell it, the report rendered by headless
# Chromium to PDF and its text read back with pdftotext. A SIGKILL during a restore on the ppdev
# stand-in leaves every changed byte in the record; two sessions write at once; a damaged record
# is refused before any write and left as it is.
# Usage: record_test.sh PATH-TO-vudovo-service PATH-TO-libfake_ppdev.so
set -euo pipefail

binary=$(readlink -f "$1")
shim=$(readlink -f "$2")
work=$(mktemp -d)
chmod 755 "$work"
session="vudovo-record-$$"
socket="$work/tmux.sock"
trap 'tmux -S "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0"
export XDG_STATE_HOME="$work/state"
state="$XDG_STATE_HOME/vudovo-service"
record="$state/service.sqlite"

# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

# The schema kept in the source, or the one installed (VUDOVO_SCHEMA).
schema=${VUDOVO_SCHEMA:-"$(dirname "$0")/../../doc/operations.schema.json"}
# A document valid against the schema kept in the repository.
json_ok() {
    python3 - "$schema" "$1" <<'PY' || fail "$2: not a valid document: $(cat "$1")"
import json, sys, jsonschema
jsonschema.validate(json.load(open(sys.argv[2])), json.load(open(sys.argv[1])))
PY
}

# A printer whose counter stands at 15261 (9Dh, 3Bh), destination Japan.
python3 - "$work/ee.bin" <<'PY'
import sys
e = bytearray(256)
e[0x02] = 0x01
e[0x03:0x08] = bytes([3, 0x37, 0x31, 0x30, 0])
e[0x2C], e[0x2D] = 0x9D, 0x3B
open(sys.argv[1], "wb").write(e)
PY

# The screens: the destination set at boot (World), the counter read and cleared, the A4 check
# page printed.
start_program "'$binary' --eeprom '$work/ee.bin' --pages '$work/pages'"
wait_for "Please select the model name."
keys Enter
wait_for "Select the destination."
keys Enter
wait_for "Complete the changing destination."
wait_for "Do you start the Service Program?"
keys Enter
wait_for "<><> SERVICE ITEMS <><>"
keys Down Enter
wait_for "<<  Maintenance  >>"
keys Up Enter
wait_for "Protect counter  CHECK/CLEAR"
read_and_clear_counter 15261
keys Escape
wait_for "<<  Maintenance  >>"
keys Escape
wait_for "<><> SERVICE ITEMS <><>"
keys Up Enter
wait_for "A4 pattern will print."
keys Enter
wait_for "A4 pattern is printing now."
wait_for "<><> SERVICE ITEMS <><>" 60
wait_for "last page page-0001.png" 10
keys Escape
wait_for "This Service Program is completed."
escape_end_screen || fail "the screens did not end"
[ "$(cat "$work/status")" = 0 ] || fail "the screens: status $(cat "$work/status")"
# The end says the pages and where they went, whatever the terminal's size.
wait_for "1 page written to '$work/pages' (page-0001.png)" 5 || fail "the end does not say the page"
[ "$(stat -c %a "$record")" = 600 ] || fail "the record's mode: $(stat -c %a "$record")"

# A session that only read is in the book too.
"$binary" --eeprom "$work/ee.bin" identify >/dev/null ||
    fail "identify after the screens"

"$binary" records >"$work/records.txt" || fail "records: status $?"
[ "$(wc -l <"$work/records.txt")" = 2 ] || fail "records: not two sessions: $(cat "$work/records.txt")"
grep -qF "read only  ok" <<<"$(head -n 1 "$work/records.txt")" || fail "records, newest first: $(cat "$work/records.txt")"
screens_line=$(sed -n 2p "$work/records.txt")
for part in "virtual" "counter 15261 -> 0" "destination World" "1 page printed" "  ok"; do
    grep -qF -- "$part" <<<"$screens_line" || fail "records lacks '$part': $screens_line"
done
screens_id=$(awk '{ print $3 }' <<<"$screens_line")

"$binary" record "$screens_id" >"$work/record.txt" || fail "record $screens_id: status $?"
for part in "Session:   $screens_id (screens)" "2C protect-counter-low" "9D -> 00" \
    "2D protect-counter-high" "3B -> 00" "Page:      $work/pages/page-0001.png" "Result:    ok"; do
    grep -qF -- "$part" "$work/record.txt" || fail "record lacks '$part': $(cat "$work/record.txt")"
done
"$binary" record --json "$screens_id" >"$work/record.json" || fail "record --json"
json_ok "$work/record.json" "record --json"
"$binary" records --json >"$work/records.json" || fail "records --json"
json_ok "$work/records.json" "records --json"
python3 - "$work/records.json" <<'PY' || fail "records --json: $(cat "$work/records.json")"
import json, sys
d = json.load(open(sys.argv[1]))
s = d["sessions"][1]
assert s["counter_before"] == 15261 and s["counter_after"] == 0, s
low = [w for w in s["writes"] if w["address"] == "2C"]
assert {"address": "2C", "name": "protect-counter-low", "old": 0x9D, "new": 0} == \
    {k: v for k, v in low[-1].items() if k != "time"}, low
assert s["pages"][0].endswith("page-0001.png") and s["status"] == 0, s
PY
grep -qF "No session" <<<"$("$binary" records --since 2999-01-01)" || fail "records --since the future"
# A reader that closes the pipe early: quiet, and the status of SIGPIPE, as coreutils end.
python3 - "$binary" <<'PY' || fail "a reader that closed the pipe early"
import os, subprocess, sys
r, w = os.pipe()
os.close(r)
p = subprocess.run([sys.argv[1], "records"], stdout=w, stderr=subprocess.PIPE)
assert p.returncode == 141 and p.stderr == b"", (p.returncode, p.stderr)
PY
[ "$("$binary" records --printer 'no such printer' | wc -l)" = 1 ] || fail "records --printer"

# The report: one self-contained page, printed by a browser to A4 and read back.
"$binary" report "$screens_id" -o "$work/report.html" >/dev/null || fail "report: status $?"
status=0
"$binary" report -o "$work/report.html" >/dev/null 2>"$work/err" || status=$?
[ "$status" -eq 2 ] || fail "a report over an existing file: status $status"
grep -qF "data:image/png;base64," "$work/report.html" || fail "the report holds no page"
if grep -qE "(src|href)=\"(https?:|file:|/)" "$work/report.html"; then
    fail "the report refers to something outside itself"
fi
chromium=$(command -v chromium || command -v chromium-browser || true)
[ -n "$chromium" ] || fail "no chromium to render the report"
# A browser of its own: a profile in the work directory, no sandbox (root in CI has none).
render() {
    timeout 120 "$chromium" --headless --no-sandbox --disable-gpu --no-first-run \
        --user-data-dir="$work/chromium" --no-pdf-header-footer "$@" >/dev/null 2>&1
}
render --print-to-pdf="$work/report.pdf" "file://$work/report.html" || fail "chromium did not print the report"
pages=$(pdfinfo "$work/report.pdf" | awk '/^Pages:/ { print $2 }')
[ "$pages" = 1 ] || fail "the report prints on $pages pages, not one"
grep -qE "^Page size: .*\(A4\)" <<<"$(pdfinfo "$work/report.pdf")" ||
    fail "the report is not A4: $(pdfinfo "$work/report.pdf" | grep 'Page size')"
pdftotext -layout "$work/report.pdf" "$work/report.txt"
for part in "Service report: Revur VUDOVO 710" "$screens_id" "15261 before, 0 after" \
    "destination" "World" "protect-counter-low" "9D" "Completed" "page-0001.png"; do
    grep -qF -- "$part" "$work/report.txt" || fail "the printed report lacks '$part': $(cat "$work/report.txt")"
done
# A picture to look at: the report as the browser shows it.
render --screenshot="$work/report.png" --window-size=794,1123 "file://$work/report.html" ||
    fail "chromium took no screenshot"
[ -s "$work/report.png" ] || fail "an empty screenshot"
[ -z "${VUDOVO_KEEP_REPORT:-}" ] || cp "$work/report.html" "$work/report.pdf" "$work/report.png" "$VUDOVO_KEEP_REPORT"

# A device ID with markup in it stays text in the report.
sqlite3 "$record" "UPDATE sessions SET device = '<script>alert(1)</script></td>' WHERE id = '$screens_id'"
"$binary" report "$screens_id" -o "$work/hostile.html" >/dev/null || fail "report of a hostile device"
grep -qF "&lt;script&gt;alert(1)&lt;/script&gt;&lt;/td&gt;" "$work/hostile.html" ||
    fail "the hostile device ID is not escaped"
if grep -qF "<script" "$work/hostile.html"; then fail "a script reached the report"; fi

# SIGKILL during a restore on the ppdev stand-in: every byte that changed on the printer is a
# write in the record.
pp() {
    FAKE_PPDEV_PATH=/dev/fake-parport0 FAKE_PPDEV_EEPROM="$work/pp.bin" LD_PRELOAD="$shim" \
        "$binary" --port /dev/fake-parport0 "$@" </dev/null
}
pp eeprom dump -o "$work/pp-factory.bin" >/dev/null 2>&1 || fail "a dump on the stand-in"
# Images that differ from each other at every address, so that a restore has 256 writes to make.
python3 - "$work/pp-factory.bin" "$work" <<'PY'
import sys
e = open(sys.argv[1], "rb").read()
for i, key in enumerate((0x5A, 0xA5, 0x3C)):
    open("%s/pp-%d.bin" % (sys.argv[2], i + 1), "wb").write(bytes(b ^ key for b in e))
PY
cp "$work/pp-1.bin" "$work/pp-other.bin"
for i in 1 2 3; do
    cp "$work/pp.bin" "$work/pp-before.bin"
    source="$work/pp-$i.bin"
    before=$(sqlite3 "$record" "SELECT count(*) FROM writes")
    # The program itself in the background (not a subshell around it): the kill is its own.
    FAKE_PPDEV_PATH=/dev/fake-parport0 FAKE_PPDEV_EEPROM="$work/pp.bin" LD_PRELOAD="$shim" \
        "$binary" --port /dev/fake-parport0 eeprom restore "$source" --yes </dev/null \
        >/dev/null 2>"$work/kill-$i.err" &
    pid=$!
    # Killed once a few writes are under way (the record, read beside the writer, says so).
    for ((t = 0; t < 600; t++)); do
        [ "$(sqlite3 "$record" "SELECT count(*) FROM writes")" -ge $((before + 3 + 7 * i)) ] && break
        sleep 0.05
    done
    kill -KILL "$pid" 2>/dev/null || fail "kill $i: the restore ended before the kill: $(cat "$work/kill-$i.err")"
    wait_bounded "$pid" 30 || true
    python3 - "$work/pp-before.bin" "$work/pp.bin" "$record" <<'PY' || fail "kill $i: a changed byte is not in the record"
import sqlite3, sys
before, after = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
rows = set(sqlite3.connect(sys.argv[3]).execute("SELECT address, value FROM writes"))
changed = [a for a in range(256) if before[a] != after[a]]
assert changed, "nothing changed before the kill"
for a in changed:
    assert (a, after[a]) in rows, "address %02X = %02X is not in the record" % (a, after[a])
PY
done
# The killed sessions are in the book, without an end.
"$binary" records --port /dev/fake-parport0 >"$work/pp-records.txt"
grep -qF "did not end (no end was recorded)" "$work/pp-records.txt" || fail "records of killed sessions: $(cat "$work/pp-records.txt")"

# Two sessions on two ports at once: both recorded whole.
"$binary" --eeprom "$work/a.bin" eeprom restore "$work/pp-other.bin" --yes >/dev/null 2>&1 &
a=$!
FAKE_PPDEV_PATH=/dev/fake-parport0 FAKE_PPDEV_EEPROM="$work/pp.bin" LD_PRELOAD="$shim" \
    "$binary" --port /dev/fake-parport0 eeprom restore "$work/pp-factory.bin" --yes </dev/null \
    >/dev/null 2>&1 &
b=$!
wait_bounded "$a" 120 || fail "the first of two sessions at once failed"
wait_bounded "$b" 120 || fail "the second of two sessions at once failed"
[ "$(sqlite3 "$record" "PRAGMA quick_check")" = ok ] || fail "two sessions at once damaged the record"
"$binary" records >"$work/both.txt"
[ "$(head -n 2 "$work/both.txt" | grep -c "  ok$")" = 2 ] || fail "two sessions at once: $(head -n 2 "$work/both.txt")"

# A damaged record: refused before any write, named, left as it is.
cp "$record" "$work/record-good"
python3 - "$record" <<'PY'
import sys
with open(sys.argv[1], "r+b") as f:
    f.seek(4096)
    f.write(b"\x55" * 8192)
PY
rm -f "$record-wal" "$record-shm"
sum=$(sha256sum "$record")
cp "$work/ee.bin" "$work/ee-before.bin"
status=0
"$binary" --eeprom "$work/ee.bin" counter --clear --yes >/dev/null 2>"$work/err" || status=$?
[ "$status" -eq 2 ] || fail "a damaged record: status $status, not 2"
grep -qF "the service record '$record' is damaged" "$work/err" || fail "a damaged record: $(cat "$work/err")"
cmp -s "$work/ee.bin" "$work/ee-before.bin" || fail "a damaged record: the EEPROM was written"
[ "$(sha256sum "$record")" = "$sum" ] || fail "a damaged record was changed"
status=0
"$binary" records >/dev/null 2>"$work/err" || status=$?
[ "$status" -eq 2 ] && grep -qF "is damaged" "$work/err" || fail "records of a damaged record: $status $(cat "$work/err")"
# The screens still run, and say that nothing is being recorded.
start_program "'$binary' --eeprom '$work/ee.bin' --pages '$work/pages'"
wait_for "Please select the model name."
status_line_shows "nothing of this session is recorded" || fail "the screens do not say the record is unusable: $(screen | tail -n 1)"
keys C-c
wait_for_file "$work/status" || fail "the screens did not end"
cmp -s "$work/ee.bin" "$work/ee-before.bin" || fail "the screens wrote without a record"
[ "$(sha256sum "$record")" = "$sum" ] || fail "the screens changed a damaged record"

# A read goes on without the book: it answers with status 0, says once that it is not recorded,
# and its document says so; a write is still withheld.
status=0
"$binary" --eeprom "$work/ee.bin" --json identify >"$work/doc.json" 2>"$work/err" || status=$?
[ "$status" -eq 0 ] || fail "identify without a usable record: status $status, not 0: $(cat "$work/err")"
[ "$(grep -cF "nothing of this session is recorded" "$work/err")" -eq 1 ] ||
    fail "identify without a record: the notice is not said once: $(cat "$work/err")"
json_ok "$work/doc.json" "identify without a record"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); sys.exit(0 if d["recorded"] is False and d["status"] == 0 else 1)' "$work/doc.json" ||
    fail "identify's document does not say it is not recorded: $(cat "$work/doc.json")"
status=0
"$binary" --eeprom "$work/ee.bin" --json counter --clear --yes >"$work/doc.json" 2>"$work/err" || status=$?
[ "$status" -eq 2 ] || fail "a clear without a record: status $status, not 2"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); sys.exit(0 if d["status"] == 2 and d["reason"] == "not-recorded" else 1)' "$work/doc.json" ||
    fail "a clear without a record: $(cat "$work/doc.json")"
cmp -s "$work/ee.bin" "$work/ee-before.bin" || fail "a clear without a record wrote"

# The document is the exit, and the record's row says the same: standard output that cannot
# take the document ends the run with 2, recorded so.
rm -rf "$state"
status=0
"$binary" --eeprom "$work/ee.bin" identify >/dev/full 2>"$work/err" || status=$?
[ "$status" -eq 2 ] || fail "identify >/dev/full: status $status, not 2"
row=$(sqlite3 "$record" 'SELECT status FROM sessions ORDER BY sequence DESC LIMIT 1')
[ "$row" = 2 ] || fail "identify >/dev/full is recorded with status '$row', not 2"

# A home reached through a symbolic link is an ordinary home; a link in the state directory's
# own place is refused, and left as it is.
mkdir -p "$work/real-home"
ln -s "$work/real-home" "$work/linked-home"
status=0
XDG_STATE_HOME="$work/linked-home" "$binary" --eeprom "$work/ee.bin" counter >/dev/null 2>"$work/err" || status=$?
[ "$status" -eq 0 ] || fail "a home through a link: status $status: $(cat "$work/err")"
grep -qF "nothing of this session is recorded" "$work/err" && fail "a home through a link is not recorded: $(cat "$work/err")"
[ "$(sqlite3 "$work/real-home/vudovo-service/service.sqlite" 'SELECT count(*) FROM sessions')" = 1 ] ||
    fail "a home through a link: the session is not in its record"
finish
