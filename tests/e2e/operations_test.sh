#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# End-to-end: the service operations from the command line, on the virtual printer and on the
# ppdev stand-in: results on stdout (text and JSON), progress on a terminal's stderr only, the
# record of writes from operations and from the screens.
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
record="$XDG_STATE_HOME/vudovo-service/service.sqlite"
ee="$work/ee.bin"

# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
vs() { "$binary" --eeprom "$ee" "$@" </dev/null; }
# The schema kept in the source, or the one installed (VUDOVO_SCHEMA).
schema=${VUDOVO_SCHEMA:-"$(dirname "$0")/../../doc/operations.schema.json"}
# Every document is JSON and valid against the schema kept in the repository: each kept as it
# was, all validated at the end in one run of the validator (its start is most of its cost).
mkdir "$work/documents"
documents=0
json_ok() {
    documents=$((documents + 1))
    cp "$1" "$work/documents/$documents.json" 2>/dev/null || : >"$work/documents/$documents.json"
    printf '%s\n' "$2" >"$work/documents/$documents.what"
}
documents_valid() {
    python3 - "$schema" "$work/documents" "$documents" <<'PY' || fail "documents not valid"
import json, sys, jsonschema
schema = json.load(open(sys.argv[1]))
bad = 0
# A schema that takes anything would pass every document: it must refuse a failure without its
# error and a result with one.
for forged in ({"operation": "identify", "port": "virtual", "device": "", "status": 1},
               {"operation": "identify", "port": "virtual", "device": "", "status": 0, "error": "x"}):
    if jsonschema.Draft7Validator(schema).is_valid(forged):
        print(f"FAIL: the schema {sys.argv[1]} takes a forged document: {forged}", file=sys.stderr)
        bad += 1
for n in range(1, int(sys.argv[3]) + 1):
    path = f"{sys.argv[2]}/{n}"
    what = open(path + ".what").read().strip()
    try:
        jsonschema.validate(json.load(open(path + ".json")), schema)
    except Exception as e:
        print(f"FAIL: {what}: not a valid document: {open(path + '.json').read()}: {getattr(e, 'message', e)}",
              file=sys.stderr)
        bad += 1
sys.exit(1 if bad else 0)
PY
}

# Identify and the counter, no terminal needed.
[ "$(vs identify)" = "Revur VUDOVO 710" ] || fail "identify"
grep -qF "Counter Value (dec) = 400" <<<"$(vs counter)" || fail "counter"
vs counter --json >"$work/c.json" && json_ok "$work/c.json" counter
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["counter"]==400 and d["low"]==0x90 and d["high"]==1 and d["operation"]=="counter" and d["port"]=="virtual" and d["status"]==0, d' "$work/c.json" || fail "counter --json values"

# A dump is the virtual printer's EEPROM file; without a terminal no progress bar on stderr.
vs eeprom dump -o "$work/dump.bin" 2>"$work/err" >/dev/null || fail "dump"
cmp -s "$work/dump.bin" "$ee" || fail "the dump differs from the EEPROM file"
[ ! -s "$work/err" ] || fail "progress on a stderr that is not a terminal: $(cat "$work/err")"
vs eeprom dump --json >"$work/d.json" && json_ok "$work/d.json" "dump --json"
grep -qE '^00: (.. ){16} ' <<<"$(vs eeprom dump)" || fail "the hex dump: $(vs eeprom dump | head -1)"
# On a terminal: the bar on stderr, never on stdout.
script -qec "'$binary' --eeprom '$ee' eeprom dump >'$work/out.txt'" "$work/tty.txt" >/dev/null
grep -qF "left" "$work/tty.txt" || fail "no progress bar on a terminal's stderr"
grep -qF "left" "$work/out.txt" && fail "the progress bar went to stdout"

# Counter clear, a diff against the dump, a plan and a restore with one write and one
# read-back per address.
grep -qF "Cleared: the counter reads 0." <<<"$(vs counter --clear --yes)" || fail "counter --clear --yes"
status=0
vs eeprom diff "$work/dump.bin" >"$work/diff.txt" || status=$?
[ "$status" -eq 4 ] || fail "diff with differences: status $status, not 4"
grep -qE '^2C +protect-counter-low +90 +00' "$work/diff.txt" || fail "diff: $(cat "$work/diff.txt")"
"$binary" eeprom diff "$work/dump.bin" "$ee" --json </dev/null >"$work/diff.json" || true
json_ok "$work/diff.json" "diff --json"
grep -qF "Would restore 2 addresses" <<<"$(vs --trace "$work/plan.txt" eeprom restore "$work/dump.bin")" ||
    fail "plan"
grep -qF "Write EEPROM data" "$work/plan.txt" && fail "a plan wrote"
vs --trace "$work/restore.txt" eeprom restore "$work/dump.bin" --yes --json >"$work/r.json"
json_ok "$work/r.json" "restore --json"
[ "$(grep -c "Write EEPROM data" "$work/restore.txt")" = 2 ] || fail "restore: not two write frames"
cmp -s "$work/dump.bin" "$ee" || fail "restore did not put the dump back"
journal=$(journal_lines "$record")
[ "$(grep -c 'name=protect-counter' <<<"$journal")" = 4 ] || fail "record: $journal"

# The screens' writes go to the record too: the protect counter cleared in the terminal.
remove_record "$record"
start_program "'$binary' --eeprom '$ee' --pages '$work/pages'"
to_counter_clear
wait_for "Check the counter by pressing the ESC key twice."
keys C-c
wait_for_file "$work/status" || fail "the screens did not end"
journal=$(journal_lines "$record")
grep -q "address=2C name=protect-counter-low value=00" <<<"$journal" || fail "record of the screens: $journal"
grep -q "address=2D name=protect-counter-high value=00" <<<"$journal" || fail "record of the screens: $journal"

# On the ppdev stand-in, with the port's name in the record.
out=$(FAKE_PPDEV_PATH=/dev/fake-parport0 LD_PRELOAD=$shim "$binary" --port /dev/fake-parport0 counter </dev/null)
grep -qF "Counter Value (dec) = 400" <<<"$out" || fail "counter on the ppdev port: $out"
status=0
FAKE_PPDEV_PATH=/dev/fake-parport0 FAKE_PPDEV_FAIL=noreply LD_PRELOAD=$shim \
    "$binary" --port /dev/fake-parport0 identify </dev/null >/dev/null 2>"$work/err" || status=$?
[ "$status" = 1 ] || fail "no reply data: status $status"
grep -qF "no reply from the printer" "$work/err" || fail "no reply data: the message: $(cat "$work/err")"

# --- As Linux tools behave.
# A dump's output is checked before the first byte: an existing file, a directory it cannot
# write; -o - is the raw bytes on stdout, refused on a terminal.
echo "mine" >"$work/exists.bin"
status=0
vs --trace "$work/t-exists.txt" eeprom dump -o "$work/exists.bin" >/dev/null 2>"$work/err" || status=$?
[ "$status" -eq 2 ] || fail "dump over an existing file: status $status"
grep -qF "exists" "$work/err" || fail "dump over an existing file: $(cat "$work/err")"
[ ! -e "$work/t-exists.txt" ] || fail "dump over an existing file: a session was started"
[ "$(cat "$work/exists.bin")" = mine ] || fail "dump over an existing file: it changed"
status=0
vs eeprom dump -o "$work/no-such-dir/x.bin" >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "dump into a missing directory: status $status"
vs eeprom dump -o - >"$work/raw.bin" || fail "dump -o -"
cmp -s "$work/raw.bin" "$ee" || fail "dump -o - is not the 256 bytes"
script -qec "'$binary' --eeprom '$ee' eeprom dump -o -" "$work/tty2.txt" >/dev/null || true
grep -qF "which is a terminal" "$work/tty2.txt" || fail "dump -o - on a terminal: $(cat "$work/tty2.txt")"

# Output that does not reach its reader is a failure.
for args in "eeprom dump" "--json counter" "identify"; do
    status=0
    # shellcheck disable=SC2086
    vs $args >/dev/full 2>/dev/null || status=$?
    [ "$status" -eq 2 ] || fail "$args >/dev/full: status $status, not 2"
done
status=0
vs identify >&- 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "identify >&-: status $status, not 2"

# counter sends the screen's two reads; --clear identifies first.
vs --trace "$work/t-counter.txt" counter >/dev/null
[ "$(grep -c "Reply EEPROM data" "$work/t-counter.txt")" = 2 ] || fail "counter read more than twice"
grep -qF "1B 40" "$work/t-counter.txt" && fail "counter sent an initialise the screen does not"

# Two dumps need no printer; diff's status is 0 for the same, 4 for different.
cp "$work/dump.bin" "$work/same.bin"
"$binary" eeprom diff "$work/dump.bin" "$work/same.bin" </dev/null >/dev/null ||
    fail "diff of two equal files with no printer"
status=0
"$binary" eeprom diff "$work/dump.bin" "$ee" </dev/null >/dev/null || status=$?
[ "$status" -eq 4 ] || fail "diff of two different files with no printer: status $status, not 4"

# Options an operation does not take are refused, naming both.
refused_option() {
    local option=$1 operation=$2 status=0
    shift 2
    vs "$@" >/dev/null 2>"$work/err" || status=$?
    [ "$status" -eq 2 ] || fail "$*: status $status, not 2"
    grep -qF -- "$option" "$work/err" && grep -qF -- "$operation" "$work/err" ||
        fail "$*: the message does not name $option and $operation: $(cat "$work/err")"
}
refused_option -o identify -o "$work/new.bin" identify
refused_option --only "eeprom dump" --only 2C eeprom dump
refused_option --clear identify --clear identify
refused_option --yes counter counter --yes
refused_option -o "eeprom restore" eeprom restore "$work/dump.bin" -o "$work/y.bin" --yes
status=0
vs --json </dev/null >/dev/null 2>"$work/err" || status=$?
[ "$status" -eq 2 ] && grep -qF -- "--json" "$work/err" || fail "--json without an operation"

# Help of its own for each operation, both ways, within 80 columns.
for op in identify counter "eeprom dump" "eeprom diff" "eeprom restore"; do
    # shellcheck disable=SC2086
    a=$("$binary" $op --help) && b=$("$binary" help $op) || fail "help of $op"
    [ "$a" = "$b" ] || fail "help of $op: the two ways differ"
    grep -qF "Usage: vudovo-service [OPTION]... $op" <<<"$a" || fail "help of $op: $a"
    awk 'length > 80 { exit 1 }' <<<"$a" || fail "help of $op: a line over 80 columns"
done

# A failure still writes its document, with error.
status=0
FAKE_PPDEV_PATH=/dev/fake-parport0 FAKE_PPDEV_FAIL=noreply LD_PRELOAD=$shim \
    "$binary" --port /dev/fake-parport0 --json identify </dev/null >"$work/fail.json" 2>/dev/null || status=$?
[ "$status" = 1 ] || fail "--json identify with no reply: status $status"
json_ok "$work/fail.json" "a failure's document"
grep -qF '"error": "no reply from the printer' "$work/fail.json" || fail "no error in: $(cat "$work/fail.json")"
grep -qF '"reason": "no-reply"' "$work/fail.json" || fail "no reason in: $(cat "$work/fail.json")"
vs --json identify >"$work/i.json" && json_ok "$work/i.json" "identify --json"
vs --json eeprom restore "$work/dump.bin" >"$work/plan.json" && json_ok "$work/plan.json" "a plan's document"

# A printer that is not ready: said after a second, given up after --wait (said as such) with
# status 1.
status=0
start_s=$SECONDS
FAKE_PPDEV_PATH=/dev/fake-parport0 FAKE_PPDEV_FAIL=offline LD_PRELOAD=$shim \
    timeout 60 "$binary" --port /dev/fake-parport0 --wait 2 identify </dev/null >/dev/null 2>"$work/err" || status=$?
[ "$status" -eq 1 ] || fail "an off-line printer: status $status, not 1"
grep -qF "LPT1: printer off line for 1 s" "$work/err" || fail "an off-line printer not said: $(cat "$work/err")"
grep -qF "gave up after --wait 2 s: LPT1: printer off line" "$work/err" ||
    fail "an off-line printer: the give-up not said: $(cat "$work/err")"
[ $((SECONDS - start_s)) -lt 20 ] || fail "an off-line printer: --wait 2 took $((SECONDS - start_s)) s"

# The port's own reverse channel (the kernel's nibble mode of the stand-in) reads what the
# program's handshake reads; the requests are the program's frames either way.
FAKE_PPDEV_PATH=/dev/fake-parport0 FAKE_PPDEV_LOG="$work/port-pace.log" LD_PRELOAD=$shim \
    "$binary" --port /dev/fake-parport0 --trace "$work/t-port.txt" eeprom dump -o "$work/port.bin" \
    </dev/null >/dev/null || fail "a dump through the port's channel"
grep -q "^negotiate nibble" "$work/port-pace.log" || fail "no PPNEGOT to nibble mode in the port pace"
"$binary" --eeprom "$work/factory.bin" eeprom dump -o "$work/factory-dump.bin" </dev/null >/dev/null
cmp -s "$work/port.bin" "$work/factory-dump.bin" || fail "the port's channel read another EEPROM than the stand-in's"
[ "$(grep -c '^<' "$work/t-port.txt")" = 256 ] || fail "the port pace's trace lacks replies"
for pace in port program; do
    FAKE_PPDEV_PATH=/dev/fake-parport0 LD_PRELOAD=$shim "$binary" --port /dev/fake-parport0 \
        --pace $pace --trace "$work/t-$pace.txt" counter </dev/null >"$work/c-$pace.txt" ||
        fail "counter with --pace $pace"
done
cmp -s "$work/c-port.txt" "$work/c-program.txt" || fail "the two paces read different counters"
[ "$(grep '^>' "$work/t-port.txt" | tail -n 4)" = "$(grep '^>' "$work/t-program.txt")" ] ||
    fail "the two paces sent different bytes"

# A stopped dump says what it did and writes nothing; the record names the identified model.
FAKE_PPDEV_PATH=/dev/fake-parport0 LD_PRELOAD=$shim \
    "$binary" --port /dev/fake-parport0 --pace program --trace "$work/stop.trace" eeprom dump \
    -o "$work/i.bin" </dev/null >/dev/null 2>"$work/err" &
pid=$!
# Stopped once the dump is under way: its third address asked.
wait_for_lines "$work/stop.trace" "# reply" 3
kill -INT "$pid"
status=0
wait_bounded "$pid" 30 || status=$?
[ "$status" -eq 130 ] || fail "a stopped dump: status $status, not 130"
grep -qE "stopped after [0-9]+ of 256 addresses; nothing written to .*i.bin" "$work/err" ||
    fail "a stopped dump says nothing: $(cat "$work/err")"
[ ! -e "$work/i.bin" ] || fail "a stopped dump left a file"
remove_record "$record"
FAKE_PPDEV_PATH=/dev/fake-parport0 LD_PRELOAD=$shim "$binary" --port /dev/fake-parport0 \
    counter --clear --yes </dev/null >/dev/null 2>&1 || fail "counter --clear on the ppdev port"
journal=$(journal_lines "$record")
# No device ID on this port: the record names the printer by the model it gave when asked.
[ "$(sqlite3 "$record" "SELECT device || '|' || model FROM sessions")" = "|Revur VUDOVO 710" ] ||
    fail "the record does not name the printer: $(sqlite3 "$record" "SELECT device, model FROM sessions")"

# Undo and the list of backups, their documents valid against the schema: a counter clear on
# the ppdev port (its EEPROM kept in a file from run to run) is backed up first, and planned back.
pp() { FAKE_PPDEV_PATH=/dev/fake-parport0 FAKE_PPDEV_EEPROM="$work/pp.bin" LD_PRELOAD=$shim "$binary" --port /dev/fake-parport0 "$@" </dev/null; }
pp counter --clear --yes >/dev/null 2>&1 || fail "counter --clear on a lasting EEPROM"
"$binary" --json backups </dev/null >"$work/backups.json" || fail "backups --json"
json_ok "$work/backups.json" "backups --json"
pp --json undo >"$work/undo.json" 2>"$work/err" || fail "undo --json: $(cat "$work/err")"
json_ok "$work/undo.json" "undo --json"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["operation"]=="undo" and [a["address"] for a in d["addresses"]]==["2C","2D"] and not d["written"], d' "$work/undo.json" ||
    fail "undo --json plans the counter back: $(cat "$work/undo.json")"
status=0
vs undo --session nope >/dev/null 2>"$work/err" || status=$?
[ "$status" -eq 2 ] && grep -qF "no session nope in the service record" "$work/err" ||
    fail "undo of an unknown session: status $status: $(cat "$work/err")"

# The progress bar names every phase of a restore.
script -qec "'$binary' --eeprom '$ee' eeprom restore '$work/dump.bin' --only 2C,2D --yes >/dev/null" "$work/tty3.txt" >/dev/null
for phase in identify read write verify; do
    grep -qF "$phase" "$work/tty3.txt" || fail "the progress bar lacks $phase: $(tr '\r' '\n' <"$work/tty3.txt" | tail -3)"
done

# Every class of run with --json writes one document, valid against the schema, whatever ends it:
# class | expected status | the command line (the virtual printer, the stand-in, no printer).
echo "mine" >"$work/existing.bin"
runs=(
    "unrecognized option|2|--jsno identify"
    "unknown operation|2|idnetify"
    "a word too many|2|identify extra"
    "an option the operation does not take|2|--clear identify"
    "an option that changes nothing|2|--no-backup identify"
    "--clear without --yes|2|counter --clear"
    "a dump over an existing file|2|eeprom dump -o $work/existing.bin"
    "a diff of a missing file|2|eeprom diff $work/missing.bin"
    "a restore of a file that is no dump|2|eeprom restore $work/existing.bin"
    "a reversed --only|2|eeprom restore $work/dump.bin --only 2D-2C"
    "undo of no session|2|undo --session none"
    "a port that is not there|3|--port /nonexistent/parport0 identify"
    "identify|0|identify"
    "a diff that finds differences|4|eeprom diff $work/c2.bin"
    "a plan|0|eeprom restore $work/dump.bin"
)
head -c 256 /dev/zero >"$work/c2.bin"
for r in "${runs[@]}"; do
    IFS='|' read -r what want args <<<"$r"
    status=0
    # shellcheck disable=SC2086
    "$binary" --json $args </dev/null >"$work/run.json" 2>/dev/null || status=$?
    [ "$status" -eq "$want" ] || fail "$what: status $status, not $want"
    json_ok "$work/run.json" "$what"
    python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["status"]==int(sys.argv[2]), d' \
        "$work/run.json" "$status" || fail "$what: the document's status is not the exit status"
done
# On the stand-in: off line (given up after --wait), a stop (SIGINT), a printer with no reply.
ppjson() {
    # exec: in the background the job's pid is the program's, for the signal.
    FAKE_PPDEV_PATH=/dev/fake-parport0 FAKE_PPDEV_EEPROM="$work/pp.bin" LD_PRELOAD=$shim \
        exec "$binary" --port /dev/fake-parport0 --json "$@" </dev/null
}
status=0
(FAKE_PPDEV_FAIL=offline ppjson --wait 1 identify) >"$work/run.json" 2>/dev/null || status=$?
[ "$status" -eq 1 ] && json_ok "$work/run.json" "off line" || fail "off line: status $status"
status=0
(FAKE_PPDEV_FAIL=noreply ppjson counter) >"$work/run.json" 2>/dev/null || status=$?
[ "$status" -eq 1 ] && json_ok "$work/run.json" "no reply" || fail "no reply: status $status"
ppjson --pace program --trace "$work/stop-json.trace" eeprom dump >"$work/run.json" 2>/dev/null &
pid=$!
wait_for_lines "$work/stop-json.trace" "# reply" 3
kill -INT "$pid"
status=0
wait_bounded "$pid" 30 || status=$?
[ "$status" -eq 130 ] && json_ok "$work/run.json" "a stop" || fail "a stop: status $status"

# A printer that goes off line between the counter's two writes: the first was written, and the
# message, the document and the printer agree on it.
cp "$work/pp.bin" "$work/pp-before.bin"
python3 -c 'import sys; e = bytearray(open(sys.argv[1], "rb").read()); e[0x2C], e[0x2D] = 0x9D, 0x3B; open(sys.argv[1], "wb").write(e)' "$work/pp.bin"
status=0
(FAKE_PPDEV_OFFLINE_AFTER_WRITES=1 ppjson --no-backup --wait 2 counter --clear --yes) \
    >"$work/half.json" 2>"$work/half.err" || status=$?
json_ok "$work/half.json" "off line after one of the counter's writes"
python3 - "$work/half.json" "$work/pp.bin" <<'PY' || fail "off line after the first counter write: status $status: $(cat "$work/half.json")"
import json, sys
d = json.load(open(sys.argv[1]))
e = open(sys.argv[2], "rb").read()
assert d["status"] == 1 and d["written"] is True, d
assert [a["address"] for a in d["addresses"]] == ["2C"], d
assert "after 1 of 2 writes" in d["error"] and "nothing was written" not in d["error"], d
assert e[0x2C] == 0 and e[0x2D] == 0x3B, e[0x2C:0x2E].hex()
PY
grep -qF "after 1 of 2 writes" "$work/half.err" || fail "stderr does not say the write made: $(cat "$work/half.err")"
# A restore stopped between its writes: its document lists the writes the printer took.
cp "$work/pp-before.bin" "$work/pp.bin"
python3 -c 'import sys; e = bytearray(open(sys.argv[1], "rb").read()); e[0x40:0x50] = bytes(x ^ 0x5A for x in e[0x40:0x50]); open(sys.argv[2], "wb").write(e)' "$work/pp.bin" "$work/sixteen.bin"
ppjson --no-backup --pace program --trace "$work/restore-stop.trace" eeprom restore "$work/sixteen.bin" \
    --only 40-4F --yes >"$work/restore-stop.json" 2>/dev/null &
pid=$!
# Two write frames sent: the stop comes between writes, at the program's pace.
wait_for_lines "$work/restore-stop.trace" "> 1B 7C 00 05 00 03 FC 81" 3 60
kill -TERM "$pid"
status=0
wait_bounded "$pid" 60 || status=$?
json_ok "$work/restore-stop.json" "a restore stopped between its writes"
python3 - "$work/restore-stop.json" <<'PY' || fail "a stopped restore's document: status $status: $(cat "$work/restore-stop.json")"
import json, sys
d = json.load(open(sys.argv[1]))
assert d["status"] == 143 and d["written"] is True, d
assert 2 <= len(d["addresses"]) < 16, d
assert d["error"].startswith("stopped after %d of 16 writes" % len(d["addresses"])), d
PY

# A port whose device ID names another model: counter refuses it before any byte, a dump reads
# it and says whose bytes they are.
status=0
(FAKE_PPDEV_AUTOPROBE='MFG:RUVIZ;MDL:OTHER 900;' ppjson counter) >"$work/other.json" 2>"$work/other.err" || status=$?
json_ok "$work/other.json" "counter on another model's port"
[ "$status" -eq 4 ] && grep -qF 'RUVIZ OTHER 900' "$work/other.err" ||
    fail "counter on another model: status $status: $(cat "$work/other.err")"
(FAKE_PPDEV_AUTOPROBE='MFG:RUVIZ;MDL:OTHER 900;' ppjson eeprom dump) >"$work/other-dump.json" 2>"$work/other.err" ||
    fail "a dump of another model: $(cat "$work/other.err")"
json_ok "$work/other-dump.json" "a dump of another model"
grep -qF "not the Revur VUDOVO 710" "$work/other.err" || fail "a dump of another model says nothing: $(cat "$work/other.err")"

# A stop while an operation waits for a silent printer's reply ends it with the stop's status,
# not as a link that failed at the reply's bound.
(FAKE_PPDEV_FAIL=noreply ppjson --trace "$work/silent.trace" identify) >"$work/silent.json" 2>"$work/silent.err" &
pid=$!
wait_for_lines "$work/silent.trace" "1B 01 40 54 56 58 20 49 44" 1 10
kill -TERM "$pid"
status=0
wait_bounded "$pid" 10 || status=$?
json_ok "$work/silent.json" "a stop in a silent printer's reply wait"
[ "$status" -eq 143 ] && grep -qF "stopped before the printer had answered" "$work/silent.err" ||
    fail "a stop in a silent printer's reply wait: status $status: $(cat "$work/silent.err")"
grep -qF "a stop (signal 15) came while it failed" "$work/silent.err" &&
    fail "the stop was taken for a failure: $(cat "$work/silent.err")"

# A printer whose parser kept a frame an earlier session cut short (a SIGKILL mid-frame): nInit
# before the session's first byte drops it, so the identification request is not taken as that
# frame's address and value.
cp "$work/pp.bin" "$work/pp-cut.bin"
out=$(FAKE_PPDEV_CUT_FRAME=1B7C00050003FC81 ppjson --trace "$work/cut.trace" identify 2>"$work/err") ||
    fail "identify after a cut frame: $(cat "$work/err")"
grep -qF '"model": "Revur VUDOVO 710"' <<<"$out" || fail "identify after a cut frame: $out"
cmp -s "$work/pp.bin" "$work/pp-cut.bin" || fail "the cut frame took the session's first bytes as a write"
grep -qF "# LPT1 reset before the first byte: nInit low for 50 us" "$work/cut.trace" ||
    fail "the trace does not show the reset: $(head -n 3 "$work/cut.trace")"

# A stop in the off-line wait between the counter's two writes waits for the record's end, and
# says so at once on stderr (there is no status line).
cp "$work/pp-before.bin" "$work/pp.bin"
(FAKE_PPDEV_OFFLINE_AFTER_WRITES=1 ppjson --no-backup --wait 4 counter --clear --yes) \
    >/dev/null 2>"$work/stop-half.err" &
pid=$!
wait_for_lines "$work/stop-half.err" "printer off line for 1 s" 1 10
kill -INT "$pid"
wait_for_lines "$work/stop-half.err" "stopping once a record of EEPROM writes" 1 3
wait_bounded "$pid" 20 || true

# A printer in error that is not busy takes no bytes and holds nothing up: the state is named on
# stderr, once, and the run fails.
status=0
(FAKE_PPDEV_FAIL=error ppjson identify) >"$work/error.json" 2>"$work/error.err" || status=$?
json_ok "$work/error.json" "a printer in error, not busy"
[ "$status" -eq 1 ] || fail "a printer in error: status $status"
[ "$(grep -c "LPT1: printer in error, though not busy" "$work/error.err")" = 1 ] ||
    fail "a printer in error is not named once: $(cat "$work/error.err")"

# --- Failure classes: each with its status and its stable reason, the document valid, and the
# same bytes on stdout and stderr in the C locale and in C.UTF-8 (a path that is not ASCII in
# the messages too).
printf 'x' >"$work/exists.bin"
mkdir -p "$work/caf$(printf '\xc3\xa9')"
printf 'short' >"$work/caf$(printf '\xc3\xa9')/d.bin"
on_ppdev() {  # FAIL-MODE ARGS...: an operation on the ppdev stand-in
    local mode=$1
    shift
    FAKE_PPDEV_PATH=/dev/fake-parport0 FAKE_PPDEV_FAIL=$mode LD_PRELOAD=$shim \
        "$binary" --port /dev/fake-parport0 --wait 1 --json "$@"
}
failure_class() {  # WHAT STATUS REASON COMMAND...
    local what=$1 want=$2 reason=$3 locale status
    shift 3
    for locale in C C.UTF-8; do
        status=0
        LC_ALL=$locale "$@" </dev/null >"$work/class.$locale.json" 2>"$work/class.$locale.err" ||
            status=$?
        [ "$status" = "$want" ] || fail "$what ($locale): status $status, not $want: $(cat "$work/class.$locale.err")"
    done
    cmp -s "$work/class.C.json" "$work/class.C.UTF-8.json" ||
        fail "$what: the document differs between locales: $(diff "$work/class.C.json" "$work/class.C.UTF-8.json")"
    cmp -s "$work/class.C.err" "$work/class.C.UTF-8.err" ||
        fail "$what: stderr differs between locales: $(diff "$work/class.C.err" "$work/class.C.UTF-8.err")"
    json_ok "$work/class.C.json" "$what"
    python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); sys.exit(d.get("reason") != sys.argv[2])' \
        "$work/class.C.json" "$reason" || fail "$what: reason is not $reason: $(cat "$work/class.C.json")"
}
failure_class "an unknown option" 2 usage "$binary" --json --bogus identify
failure_class "a request refused" 2 usage vs --json counter --clear
failure_class "a dump over a file" 2 output-exists vs --json eeprom dump -o "$work/exists.bin"
failure_class "not a dump" 2 bad-file vs --json eeprom diff "$work/caf$(printf '\xc3\xa9')/d.bin"
failure_class "no such port" 3 no-such-port on_ppdev enoent identify
failure_class "permission denied" 3 permission-denied on_ppdev eacces identify
failure_class "a port held" 3 port-busy on_ppdev ebusy identify
failure_class "not a parallel port" 3 unusable-port on_ppdev notpp identify
failure_class "no reply" 1 no-reply on_ppdev noreply identify
failure_class "off line" 1 off-line on_ppdev offline counter
failure_class "nothing to undo" 2 nothing-to-undo vs --json undo --session 20200101T000000Z-1

# Every spelling of --json gives one document, whose status is the exit status: abbreviated,
# with a value it does not take, with the screens or --list-ports, with text that is not a
# document, with options after the operation under POSIXLY_CORRECT.
spelling=0
for args in "--js identify" "--json=yes identify" "--json" "--json --list-ports" \
    "--json help eeprom bogus" "--json identify --help" "--json --version" "identify --json" \
    "--json --wait x identify" "--json --pace fast identify"; do
    for posix in "" 1; do
        spelling=$((spelling + 1))
        status=0
        # shellcheck disable=SC2086  # the words of each spelling
        if [ -n "$posix" ]; then
            POSIXLY_CORRECT=1 vs $args >"$work/spelling.$spelling.json" 2>/dev/null || status=$?
        else
            vs $args >"$work/spelling.$spelling.json" 2>/dev/null || status=$?
        fi
        python3 -c 'import json, sys; d = json.loads(open(sys.argv[1]).read()); sys.exit(d["status"] != int(sys.argv[2]))' \
            "$work/spelling.$spelling.json" "$status" ||
            fail "$args${posix:+ (POSIXLY_CORRECT)}: not one document with status $status: $(head -c 300 "$work/spelling.$spelling.json")"
        json_ok "$work/spelling.$spelling.json" "$args${posix:+ (POSIXLY_CORRECT)}"
    done
done

documents_valid
finish
