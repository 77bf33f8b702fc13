#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# End-to-end: every wait ends, says itself and obeys the keyboard, on the ppdev stand-in (with
# the kernel's half of ppdev in front of it) and on the USB testbed. Each operation on a printer
# that is off line, silent, that answers with status replies first, or that is another model:
# its exit status, how long it took, what it said, and what it wrote (the printer's EEPROM and
# backups). Then the screens on an off-line printer: the status line within a second or two,
# Esc, Ctrl+C and Ctrl+\ during the backup before the first write.
# Usage: waits_test.sh PATH-TO-vudovo-service PATH-TO-libfake_ppdev.so PATH-TO-usb_printer_testbed
# With WAITS_TABLE=FILE the table of cases is written there too.
set -euo pipefail

binary=$(readlink -f "$1")
shim=$(readlink -f "$2")
testbed=$(readlink -f "${3:-}" 2>/dev/null || true)
work=$(mktemp -d)
chmod 755 "$work"
session="vudovo-waits-$$"
socket="$work/tmux.sock"
trap 'tmux -S "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0"
device=/dev/fake-parport0
wait_s=2
# A wait given up at --wait, plus the time the port's own handshake and the end take.
bound_s=$((wait_s + 4))
# A case whose printer answers does work, not a wait: its time is the machine's (a sanitizer
# build on a loaded machine takes seconds), bounded only against a hang.
work_bound_s=30

# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

ports=(ppdev)
[ -x "$testbed" ] && ports+=(usb)

# The printer's EEPROM: the factory image as the stand-ins make it, read back with a dump.
mkdir -p "$work/base"
FAKE_PPDEV_PATH=$device FAKE_PPDEV_EEPROM="$work/base/ee.bin" LD_PRELOAD=$shim \
    XDG_STATE_HOME="$work/base/state" "$binary" --port "$device" eeprom dump \
    -o "$work/same.bin" </dev/null >/dev/null 2>&1 || { echo "no dump of the stand-in"; exit 1; }
cp "$work/base/ee.bin" "$work/printer.bin"
# A dump that differs at two addresses: a restore writes them.
python3 - "$work/printer.bin" "$work/change.bin" <<'PY'
import sys
e = bytearray(open(sys.argv[1], "rb").read())
e[0x2C], e[0x2D] = 0x00, 0x00
open(sys.argv[2], "wb").write(e)
PY

# One run: PORT FAULT NAME -- ARGS... in a directory of its own (state, EEPROM), its status,
# seconds and stderr kept there.
run_case() {
    local port=$1 fault=$2 name=$3
    shift 4
    local dir="$work/case-$port-$fault-$name"
    mkdir -p "$dir"
    cp "$work/printer.bin" "$dir/ee.bin"
    if [ -d "$work/undo-state-$port" ]; then
        # The session to undo, its record naming the backup where this case keeps it.
        cp -r "$work/undo-state-$port" "$dir/state"
        sqlite3 "$dir/state/vudovo-service/service.sqlite" \
            "UPDATE sessions SET backup = replace(backup, '$work/case-$port-prepare-undo/', '$dir/')"
    fi
    [ -f "$work/undo-ee-$port.bin" ] && [ "$name" = undo ] && cp "$work/undo-ee-$port.bin" "$dir/ee.bin"
    cp "$dir/ee.bin" "$dir/ee-before.bin"
    local env=() tb=() force=()
    case $fault in
        offline) env=(FAKE_PPDEV_FAIL=offline) tb=(--offline) ;;
        silent) env=(FAKE_PPDEV_FAIL=noreply) tb=(--silent) ;;
        status1) env=(FAKE_PPDEV_STATUS_REPLIES=1) tb=(--status-replies 1) ;;
        status11) env=(FAKE_PPDEV_STATUS_REPLIES=11) tb=(--status-replies 11) ;;
        status20) env=(FAKE_PPDEV_STATUS_REPLIES=20) tb=(--status-replies 20) ;;
        other) env=(FAKE_PPDEV_MODEL=ZA-200) tb=(--model ZA-200) ;;
    esac
    local start end status=0
    start=$(date +%s%N)
    if [ "$port" = ppdev ]; then
        env "${env[@]}" FAKE_PPDEV_PATH=$device FAKE_PPDEV_EEPROM="$dir/ee.bin" LD_PRELOAD="$shim" \
            XDG_STATE_HOME="$dir/state" timeout 60 "$binary" --port "$device" --wait "$wait_s" \
            "$@" </dev/null >"$dir/out" 2>"$dir/err" || status=$?
    else
        XDG_STATE_HOME="$dir/state" timeout 60 "$testbed" --eeprom "$dir/ee.bin" "${tb[@]}" -- \
            "$binary" --port usb "${force[@]}" --wait "$wait_s" "$@" \
            </dev/null >"$dir/out" 2>"$dir/err" || status=$?
    fi
    end=$(date +%s%N)
    echo "$status" >"$dir/status"
    echo $(((end - start) / 1000000)) >"$dir/ms"
}

operations=(identify counter clear dump diff restore undo)
args_of() {
    case $1 in
        identify) echo identify ;;
        counter) echo counter ;;
        clear) echo counter --clear --yes ;;
        dump) echo eeprom dump ;;
        diff) echo eeprom diff "$work/same.bin" ;;
        restore) echo eeprom restore "$work/change.bin" --yes ;;
        undo) echo undo --yes ;;
    esac
}
faults=(none offline silent status1 status11 status20 other)

# A session to undo on each port: the restore's two writes, with their backup.
for port in "${ports[@]}"; do
    run_case "$port" prepare undo -- eeprom restore "$work/change.bin" --yes
    dir="$work/case-$port-prepare-undo"
    [ "$(cat "$dir/status")" = 0 ] || { echo "$port: no session to undo: $(cat "$dir/err")"; exit 1; }
    cp -r "$dir/state" "$work/undo-state-$port"
    cp "$dir/ee.bin" "$work/undo-ee-$port.bin"
done

# Every case at once, a few at a time: most of them wait.
pids=()
for port in "${ports[@]}"; do
    for fault in "${faults[@]}"; do
        for op in "${operations[@]}"; do
            # shellcheck disable=SC2046
            run_case "$port" "$fault" "$op" -- $(args_of "$op") &
            pids+=($!)
            if [ "${#pids[@]}" -ge 8 ]; then
                wait "${pids[0]}"
                pids=("${pids[@]:1}")
            fi
        done
    done
done
for p in "${pids[@]}"; do wait "$p"; done

# What each case must give: status, a text on stderr, whether the EEPROM may change.
expect() {
    local fault=$1 op=$2 port=$3
    case $fault in
        none | status1 | status11)
            case $op in
                restore | clear | undo) echo "0|backed up|yes" ;;
                *) echo "0||no" ;;
            esac ;;
        offline) echo "1|gave up after --wait $wait_s s: LPT1: printer off line|no" ;;
        silent) echo "1|gave no reply|no" ;;
        status20) echo "1|comunication ERROR|no" ;;
        other)
            case $op in
                clear | restore | undo) echo "4|identifies as|no" ;;
                identify) echo "0||no" ;;
                # A USB printer's device ID names the model before any byte: the counter's
                # addresses are not its, a dump reads it as another model's. The parallel port's
                # stand-in gives no device ID: the counter is read as the screen reads it.
                counter) [ "$port" = usb ] && echo "4|identifies as|no" || echo "0||no" ;;
                dump) [ "$port" = usb ] && echo "0|not the Revur VUDOVO 710|no" || echo "0||no" ;;
                *) echo "0||no" ;;
            esac ;;
    esac
}

table=()
table+=("| port | operation | printer | status | seconds | written | said |")
table+=("|---|---|---|---|---|---|---|")
for port in "${ports[@]}"; do
    for fault in "${faults[@]}"; do
        for op in "${operations[@]}"; do
            dir="$work/case-$port-$fault-$op"
            IFS='|' read -r want_status want_said may_write <<<"$(expect "$fault" "$op" "$port")"
            got=$(cat "$dir/status")
            ms=$(cat "$dir/ms")
            written=no
            cmp -s "$dir/ee.bin" "$dir/ee-before.bin" || written=yes
            backups=$(find "$dir/state/vudovo-service/backups" -name '*.bin' -newer "$dir/ee-before.bin" 2>/dev/null | wc -l)
            said=$(grep -v "^vudovo-service: LPT1: printer" "$dir/err" | head -n 1 | cut -c 1-90 || true)
            what="$port $fault $op"
            [ "$got" = "$want_status" ] || fail "$what: status $got, not $want_status: $(cat "$dir/err")"
            [ -z "$want_said" ] || grep -qF -- "$want_said" "$dir/err" ||
                fail "$what: stderr lacks '$want_said': $(cat "$dir/err")"
            [ "$may_write" = yes ] || [ "$written" = no ] || fail "$what: the EEPROM was written"
            [ "$may_write" = yes ] || [ "$backups" -eq 0 ] || fail "$what: a backup was made"
            case $fault in
                offline | silent | status20) limit_s=$bound_s ;;
                *) limit_s=$work_bound_s ;;
            esac
            [ "$ms" -le $((limit_s * 1000)) ] || fail "$what: took ${ms} ms, over ${limit_s} s"
            # A wait that lasted says the printer's state within a second or two.
            if [ "$fault" = offline ]; then
                grep -qF "LPT1: printer off line for 1 s" "$dir/err" || fail "$what: no word after a second"
            fi
            grep -qE ': (;|\.;)|reason: ;|: $' "$dir/err" && fail "$what: an empty reason: $(cat "$dir/err")"
            table+=("| $port | $op | $fault | $got | $(printf '%d.%01d' $((ms / 1000)) $((ms % 1000 / 100))) | $written | ${said//|/\\|} |")
        done
    done
done
[ -n "${WAITS_TABLE:-}" ] && printf '%s\n' "${table[@]}" >"$WAITS_TABLE"

# The screens on an off-line printer: the backup before the first write waits, says so on the
# status line, and Esc, Ctrl+C and Ctrl+\ end it with what was (not) done.
screens_case() {
    local port=$1 key=$2 expect=$3 text=$4 n=$5
    local dir="$work/screens-$port-$n" sock="$work/tmux-$port-$n.sock"
    mkdir -p "$dir"
    # Run in the background: its failures go to a file, counted once all have ended.
    fail() { echo "$*" >>"$dir/failed"; }
    cp "$work/printer.bin" "$dir/ee.bin"
    local cmd
    if [ "$port" = ppdev ]; then
        cmd="FAKE_PPDEV_PATH=$device FAKE_PPDEV_FAIL=offline FAKE_PPDEV_EEPROM='$dir/ee.bin' LD_PRELOAD='$shim' XDG_STATE_HOME='$dir/state' '$binary' --port $device"
    else
        cmd="XDG_STATE_HOME='$dir/state' '$testbed' --offline --eeprom '$dir/ee.bin' -- '$binary' --port usb"
    fi
    tmux -S "$sock" new-session -d -s "$session" -x 80 -y 26 "$cmd 2>'$dir/err'; echo \$? >'$dir/status'; sleep 30"
    local i line=""
    for ((i = 0; i < 40; i++)); do
        line=$(tmux -S "$sock" capture-pane -p -t "$session" | tail -n 1)
        case $line in *"LPT1: printer off line for"*) break ;; esac
        sleep 0.1
    done
    case $line in
        *"LPT1: printer off line for"*"Esc ends the program"*) ;;
        *) fail "screens $port: no wait on the status line within 4 s: '$line'" ;;
    esac
    tmux -S "$sock" send-keys -t "$session" "$key"
    for ((i = 0; i < 100; i++)); do
        [ -s "$dir/status" ] && break
        sleep 0.1
    done
    [ "$(cat "$dir/status" 2>/dev/null)" = "$expect" ] ||
        fail "screens $port $key: status $(cat "$dir/status" 2>/dev/null), not $expect: $(cat "$dir/err")"
    grep -qF -- "$text" "$dir/err" || fail "screens $port $key: '$text' not said: $(cat "$dir/err")"
    cmp -s "$dir/ee.bin" "$work/printer.bin" || fail "screens $port $key: the EEPROM was written"
    tmux -S "$sock" kill-server 2>/dev/null || true
}
for port in "${ports[@]}"; do
    screens_case "$port" Escape 1 "no backup was made and nothing was written" esc &
    screens_case "$port" C-c 130 "stopped during the EEPROM backup" ctrl-c &
    screens_case "$port" 'C-\' 131 "stopped during the EEPROM backup" ctrl-backslash &
done
wait
for f in "$work"/screens-*/failed; do
    [ -f "$f" ] || continue
    while read -r line; do fail "$line"; done <"$f"
done
finish
