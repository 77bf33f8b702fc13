#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# End-to-end: the files around a session against hostile set-ups. A trace to a pipe whose reader
# goes away, a trace FIFO with no reader, a trace that names a file the session uses or a file
# that is not a trace, a state directory that cannot be made, a service record that cannot be
# written, and a loop of SIGKILLs during a restore after which the record covers the EEPROM file.
# Usage: files_test.sh PATH-TO-vudovo-service PATH-TO-libfake_ppdev.so
set -euo pipefail

binary=$(readlink -f "$1")
shim=$(readlink -f "$2")
work=$(mktemp -d)
session="vudovo-files-$$"
socket="$work/tmux.sock"
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0"
export XDG_STATE_HOME="$work/state"
record="$XDG_STATE_HOME/vudovo-service/service.sqlite"
ee="$work/ee.bin"

# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
vs() { "$binary" --eeprom "$ee" "$@" </dev/null; }
port() {
    FAKE_PPDEV_PATH=/dev/fake-parport0 LD_PRELOAD=$shim "$binary" --port /dev/fake-parport0 "$@" \
        </dev/null
}
printed() { grep '^P ' "$1" | tr -d '\n'; }

# A trace to a pipe whose reader leaves at once: no death by SIGPIPE mid-frame. The session
# goes on to its end, the port is put back, and the failed trace makes the status 2.
FAKE_PPDEV_LOG="$work/clean.log" port counter --clear --yes >/dev/null 2>&1 || fail "a clean run"
set +o pipefail
FAKE_PPDEV_LOG="$work/piped.log" port --trace - counter --clear --yes 2>&1 >/dev/null | head -c 20 >/dev/null
status=${PIPESTATUS[0]}
set -o pipefail
[ "$status" -eq 2 ] || fail "a trace to a closed pipe: status $status, not 2"
[ "$(printed "$work/piped.log")" = "$(printed "$work/clean.log")" ] ||
    fail "a trace to a closed pipe: the printer did not receive what a clean run sends"
grep -q "release close" <<<"$(tail -n 2 "$work/piped.log" | tr '\n' ' ')" ||
    fail "a trace to a closed pipe: the port was not put back: $(tail -n 3 "$work/piped.log")"

# A FIFO with no reader: refused at once, nothing held; with a reader the trace flows.
mkfifo "$work/fifo"
status=0
timeout 10 "$binary" --eeprom "$ee" --trace "$work/fifo" counter </dev/null >/dev/null \
    2>"$work/err" || status=$?
[ "$status" -eq 2 ] || fail "a FIFO with no reader: status $status, not 2"
grep -qF "is a FIFO with no reader" "$work/err" || fail "a FIFO with no reader: $(cat "$work/err")"
start_fifo_reader "$work/fifo" "$work/fifo.out"
vs --trace "$work/fifo" counter >/dev/null || fail "a FIFO with a reader"
wait_bounded "$fifo_reader" 30 || fail "the FIFO's reader"
grep -qx "# vudovo-service trace" <<<"$(head -n 1 "$work/fifo.out")" || fail "the FIFO's trace: $(head -n 2 "$work/fifo.out")"

# The trace never replaces what is not a trace, nor a file the session uses.
vs counter --clear --yes >/dev/null
vs eeprom dump -o "$work/dump.bin" >/dev/null
# The session's pages directory: the virtual printer's default, in the state directory.
pages="$XDG_STATE_HOME/vudovo-service/pages"
mkdir -p "$pages"
cp "$work/dump.bin" "$pages/page-0001.png"
echo "notes" >"$work/notes.txt"
ln "$ee" "$work/ee-hard"
ln -s "$record" "$work/record-link"
refused() {
    local what=$1 file=$2 status=0
    shift 2
    local before
    before=$(sha256sum "$file")
    vs "$@" >/dev/null 2>"$work/err" || status=$?
    [ "$status" -eq 2 ] || fail "$what: status $status, not 2"
    grep -qF -- "--trace" "$work/err" || fail "$what: the message does not name --trace: $(cat "$work/err")"
    [ "$(sha256sum "$file")" = "$before" ] || fail "$what: the file changed"
}
refused "the service record" "$record" --trace "$record" counter
refused "a link to the service record" "$record" --trace "$work/record-link" counter
refused "the restore's source" "$work/dump.bin" --trace "$work/dump.bin" eeprom restore "$work/dump.bin" --yes
refused "the diff's source" "$work/dump.bin" --trace "$work/dump.bin" eeprom diff "$work/dump.bin"
refused "a page" "$pages/page-0001.png" --trace "$pages/page-0001.png" counter
refused "a new file among the pages" "$work/dump.bin" --trace "$pages/trace.txt" counter
refused "a hard link to the EEPROM file" "$ee" --trace "$work/ee-hard" counter
rm "$work/ee-hard"
refused "a file that is not a trace" "$work/notes.txt" --trace "$work/notes.txt" counter
# A trace of ours is replaced.
vs --trace "$work/t.txt" counter >/dev/null && vs --trace "$work/t.txt" identify >/dev/null ||
    fail "a trace of ours is not replaced"
grep -qx "# vudovo-service trace" <<<"$(head -n 1 "$work/t.txt")" || fail "the trace's first line"

# Nothing is created before a refusal: a state directory that cannot be made leaves no EEPROM.
echo "a file" >"$work/plain"
status=0
XDG_STATE_HOME="$work/plain/state" "$binary" --eeprom "$work/new.bin" counter \
    </dev/null >/dev/null 2>"$work/err" || status=$?
[ "$status" -eq 2 ] || fail "an unusable state directory: status $status"
grep -qF "cannot create directory" "$work/err" || fail "an unusable state directory: $(cat "$work/err")"
[ ! -e "$work/new.bin" ] && [ ! -e "$work/p2" ] || fail "a refused start created files"

# A record that cannot be written stops the writes: the first is withheld, said, status 2.
mkdir -p "$work/js/vudovo-service/service.sqlite"
status=0
XDG_STATE_HOME="$work/js" FAKE_PPDEV_PATH=/dev/fake-parport0 FAKE_PPDEV_EEPROM="$work/js-ee.bin" \
    LD_PRELOAD="$shim" "$binary" --port /dev/fake-parport0 --no-backup counter --clear --yes \
    </dev/null >/dev/null 2>"$work/err" || status=$?
[ "$status" -eq 2 ] || fail "a record that cannot be written: status $status, not 2"
grep -qF "EEPROM write 2C=00 not made: the service record '$work/js/vudovo-service/service.sqlite' is not a regular file" "$work/err" ||
    fail "a record that cannot be written: $(cat "$work/err")"
python3 -c 'import sys; e = open(sys.argv[1], "rb").read(); assert e[0x2C] == 0x90, e[0x2C]' \
    "$work/js-ee.bin" || fail "a record that cannot be written: the counter was written"

# SIGKILL at any moment of a restore of every address: the record always covers the file.
python3 - "$work/a.bin" "$work/b.bin" <<'PY'
import sys
a = bytearray(open(sys.argv[1].replace("a.bin", "dump.bin"), "rb").read())
open(sys.argv[1], "wb").write(a)
open(sys.argv[2], "wb").write(bytes(x ^ 0x5A for x in a))
PY
for i in $(seq 1 30); do
    cp "$ee" "$work/before.bin"
    rm -f "$record" "$record-wal" "$record-shm"
    source=$([ $((i % 2)) -eq 0 ] && echo "$work/a.bin" || echo "$work/b.bin")
    "$binary" --eeprom "$ee" eeprom restore "$source" --yes </dev/null \
        >/dev/null 2>&1 &
    pid=$!
    sleep "$(printf "0.%03d" $((RANDOM % 200)))"
    kill -9 "$pid" 2>/dev/null || true
    wait_bounded "$pid" 10 || true
    : >"$work/rows"
    # Killed before the schema was made: a record with no writes.
    if [ -e "$record" ] &&
        [ "$(sqlite3 "$record" "SELECT count(*) FROM sqlite_master WHERE name = 'writes'")" = 1 ]; then
        sqlite3 "$record" "SELECT address, value FROM writes" >"$work/rows"
    fi
    python3 - "$work/before.bin" "$ee" "$work/rows" <<'PY' || fail "kill $i: the record does not cover the file"
import sys
before, after = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
assert len(after) == 256, len(after)
recorded = set()
for line in open(sys.argv[3]).read().split("\n"):
    if line:
        a, v = line.split("|")
        recorded.add((int(a), int(v)))
for a in range(256):
    if after[a] != before[a]:
        assert (a, after[a]) in recorded, "address %02X = %02X not in the record" % (a, after[a])
PY
done


# The state directory and what is in it are 0700 and 0600 whatever the umask; a file the user
# names (-o) follows the umask, as other tools' outputs do.
for mask in 022 077 000; do
    state="$work/modes-$mask"
    (
        umask "$mask"
        XDG_STATE_HOME="$state" "$binary" eeprom dump -o "$work/dump-$mask.bin" </dev/null >/dev/null
        XDG_STATE_HOME="$state" FAKE_PPDEV_PATH=/dev/fake-parport0 FAKE_PPDEV_EEPROM="$work/pp-$mask.bin" \
            LD_PRELOAD=$shim "$binary" --port /dev/fake-parport0 counter --clear --yes </dev/null >/dev/null 2>&1
    ) || fail "umask $mask: the runs failed"
    modes=$(stat -c '%a %n' "$state" "$state/vudovo-service" \
        "$state/vudovo-service/backups" "$state/vudovo-service/eeprom.bin" \
        "$state/vudovo-service/service.sqlite" "$state/vudovo-service"/backups/*.bin 2>&1)
    want="700 700 700 600 600 600"
    # An operation prints no page: it makes no pages directory.
    [ ! -e "$state/vudovo-service/pages" ] || fail "umask $mask: an operation made the pages directory"
    [ "$(awk '{ printf "%s%s", sep, $1; sep = " " }' <<<"$modes")" = "$want" ] ||
        fail "umask $mask: the state directory's modes: $modes"
    expected=$(printf '%o' $((0666 & ~8#$mask)))
    [ "$(stat -c %a "$work/dump-$mask.bin")" = "$expected" ] ||
        fail "umask $mask: -o's file is $(stat -c %a "$work/dump-$mask.bin"), not $expected"
done


finish
