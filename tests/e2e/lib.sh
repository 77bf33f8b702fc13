# SPDX-License-Identifier: MIT
# Shared by the end-to-end tests: a tmux session to run the program in, ways to read it and to
# wait for what a test looks for (a text on the screen, lines in a file, a file), and the failure
# count. Needs $socket and $session set; a test may define a fail of its own after it. No test
# sleeps before a key or a signal: it waits for the screen or the file that says the program is
# there.

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The closing line of a test that went on past its failures.
finish() {
    if [ "$failures" -eq 0 ]; then
        echo "1 passed, 0 failed"
    else
        echo "0 passed, 1 failed"
        exit 1
    fi
}

# Runs a shell command line in a tmux server of its own (the last one may still be going away)
# at 80x26, or $pane_width x $pane_height, with $tmux_conf if set: its shell's pid into
# $work/pid, its exit status into $work/status (removed first).
runs=0
start_program() {
    rm -f "$work/status"
    tmux -S "$socket" kill-server 2>/dev/null || true
    runs=$((runs + 1))
    socket="$work/tmux-$runs.sock"
    local conf=()
    [ -n "${tmux_conf:-}" ] && conf=(-f "$tmux_conf")
    tmux -u -S "$socket" "${conf[@]}" new-session -d -s "$session" -x "${pane_width:-80}" \
        -y "${pane_height:-26}" "echo \$\$ >'$work/pid'; $1; echo \$? >'$work/status'; sleep 60"
}

screen() { tmux -S "$socket" capture-pane -p -t "$session"; }

keys() { tmux -S "$socket" send-keys -t "$session" "$@"; }

# Whether the screen shows a text now (a fixed string). The screen is read whole before it is
# matched: a matcher that quits at its match would make capture-pane die of SIGPIPE, and
# pipefail would take the match for a miss.
showing() {
    local shown
    shown=$(screen) || return 1
    [[ $shown == *"$1"* ]]
}

# Waits until the screen shows a text, up to $2 seconds (default 30); returns 1 if it never does.
# The terminal shows a screen when the program first waits after drawing it, mostly for a key,
# after its keyboard flush; where it pauses first, the flush comes after the pause: a moment's
# grace, so that a key sent at once is not flushed.
shows() {
    local text=$1 limit=${2:-30} i
    for ((i = 0; i < limit * 20; i++)); do
        if showing "$text"; then
            sleep 0.2
            return 0
        fi
        sleep 0.05
    done
    return 1
}

# As shows, and a screen that never shows it ends the test.
wait_for() {
    shows "$@" && return 0
    echo "--- screen ---" >&2
    screen >&2 || true
    fail "waited ${2:-30}s for: $1"
    exit 1
}

# Waits until the last line of the screen (the status line) shows a text, up to $2 seconds.
status_line_shows() {
    local text=$1 limit=${2:-10} i shown
    for ((i = 0; i < limit * 20; i++)); do
        shown=$(screen | tail -n 1) || true
        [[ $shown == *"$text"* ]] && return 0
        sleep 0.05
    done
    return 1
}

# Waits until FILE holds at least COUNT lines with TEXT (a fixed string), up to LIMIT seconds
# (default 30): the moment to send a signal is when the trace shows the work under way.
wait_for_lines() {
    local file=$1 text=$2 count=${3:-1} limit=${4:-30} i n
    for ((i = 0; i < limit * 20; i++)); do
        n=$(grep -cF -- "$text" "$file" 2>/dev/null || true)
        [ "${n:-0}" -ge "$count" ] && return 0
        sleep 0.05
    done
    fail "waited ${limit}s for $count lines of '$text' in $file"
    return 1
}

# Waits up to 10 s for a file to appear (the program's exit status, written by the session).
wait_for_file() {
    local i
    for ((i = 0; i < 100; i++)); do
        [ -f "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

# From the first screen to the boot menu, the destination kept (Ctrl+J writes nothing).
to_boot_menu() {
    wait_for "Please select the model name."
    keys Enter
    wait_for "Select the destination."
    keys C-j
    wait_for "Do you start the Service Program?"
}

# The pid of vudovo-service under the tmux pane, however many processes stand between.
program_pid() {
    local pid
    pid=$(tmux -S "$socket" display-message -p -t "$session" '#{pane_pid}')
    while [ -n "$pid" ]; do
        [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = vudovo-service ] && { echo "$pid"; return; }
        pid=$(pgrep -P "$pid" | head -n 1 || true)
    done
}

# An EEPROM image in which each of the 20 addresses the boot's destination step writes holds
# another byte than it writes (and the protect counter reads 400): an undo has all 20 to put back.
destination_image() {
    python3 - "$1" <<'PY'
import sys
e = bytearray(256)
destination = [0x02, 0x03, 0x04, 0x05, 0x06, 0x07, *range(0x08, 0x12), 0x19, 0x1B, 0x1D, 0x6C]
for i, a in enumerate(destination):
    e[a] = 0xA0 + i
e[0x2C], e[0x2D] = 0x90, 0x01
open(sys.argv[1], "wb").write(e)
PY
}

# Another printer's EEPROM: the image FROM with another serial (F0-F3), into TO.
other_printer() {
    python3 - "$1" "$2" <<'PY'
import sys
e = bytearray(open(sys.argv[1], "rb").read())
e[0xF0:0xF4] = b"ZZZZ"
open(sys.argv[2], "wb").write(e)
PY
}

# Esc on the end screen, and the program's end waited for (up to 30 s): a screen's keyboard flush
# can come after the shows grace on a loaded machine and take the Esc, so while the end screen
# still stands and the program has not ended, Esc is given again every 2 s.
escape_end_screen() {
    local i
    keys Escape
    for ((i = 1; i <= 300; i++)); do
        [ -f "$work/status" ] && return 0
        if ((i % 20 == 0)) && showing "This Service Program is completed."; then keys Escape; fi
        sleep 0.1
    done
    return 1
}

# From the first screen to the maintenance menu, the destination kept.
to_maintenance() {
    to_boot_menu
    keys Enter
    wait_for "<><> SERVICE ITEMS <><>"
    keys Down Enter
    wait_for "<<  Maintenance  >>"
}

# From the first screen to the protect counter's clearing, confirmed: the counter's two writes
# go out after this.
to_counter_clear() {
    to_maintenance
    keys Up Enter
    wait_for "Protect counter  CHECK/CLEAR"
    keys Down Enter
    wait_for "The waste ink pad must be replaced before clearing the counter."
    keys Enter
}

# On the protect counter's menu: the counter read (it shows VALUE), cleared and confirmed, and
# back on the menu. The two writes of the clear go out on the way.
read_and_clear_counter() {
    keys Enter
    wait_for "Counter Value (dec) = $1"
    keys Escape
    wait_for "Protect counter  CHECK/CLEAR"
    keys Down Enter
    wait_for "The waste ink pad must be replaced before clearing the counter."
    keys Enter
    wait_for "Check the counter by pressing the ESC key twice."
    keys Escape
    wait_for "The waste ink pad must be replaced"
    keys Escape
    wait_for "Protect counter  CHECK/CLEAR"
}

# From the first screen to the service menu, at the pace of the screens shown (`shows`): the
# model confirmed, the destination kept, the program started. Returns 1 where a screen is not
# shown.
to_service_items() {
    shows "Please select the model name." || return 1
    keys Enter
    shows "Select the destination." || return 1
    keys C-j
    shows "Do you start the Service Program?" || return 1
    keys Enter
    shows "<><> SERVICE ITEMS <><>"
}

# A session that writes the destination at boot and ends at once: the model, the destination
# confirmed, Esc from the boot menu and from the end screen.
destination_session_keys() {
    wait_for "Please select the model name."
    keys Enter
    wait_for "Select the destination."
    keys Enter
    wait_for "Do you start the Service Program?"
    keys Escape
    wait_for "This Service Program is completed."
    # The end screen flushes the keyboard when it comes up: an Esc typed before that is gone, so
    # it is typed again while the end screen stands.
    escape_end_screen || fail "the end screen was not left"
}

# Waits for a background job up to $2 seconds (default 60); one that has not ended by then is
# killed and counted as a failure, so that a test never hangs on what it started. Its exit
# status is returned.
wait_bounded() {
    local pid=$1 limit=${2:-60} i
    for ((i = 0; i < limit * 20; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        fail "a job of the test did not end within ${limit}s"
        return 124
    fi
    local status=0
    wait "$pid" || status=$?
    return "$status"
}

# Starts a reader of the FIFO $1 into $2 that is known to be open before this returns: it opens
# its end without waiting (so a writer's open without waiting finds it), then reads until the
# writer has come and gone. Sets $fifo_reader to its pid.
start_fifo_reader() {
    local fifo=$1 out=$2 ready="$2.ready" i
    rm -f "$ready"
    python3 - "$fifo" "$out" "$ready" <<'PY' &
import os, select, sys, time
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK)
open(sys.argv[3], "w").close()
out, seen, end = open(sys.argv[2], "wb"), False, time.time() + 60
while time.time() < end:
    select.select([fd], [], [], 0.1)
    try:
        data = os.read(fd, 65536)
    except BlockingIOError:
        continue
    if data:
        out.write(data)
        seen = True
    elif seen:
        break  # the writer has closed its end
    else:
        time.sleep(0.01)  # no writer yet
out.close()
PY
    fifo_reader=$!
    # Up to 10 s: a loaded machine can take seconds to start an interpreter.
    for ((i = 0; i < 1000; i++)); do
        [ -e "$ready" ] && return 0
        sleep 0.01
    done
    fail "the FIFO's reader did not start"
}

# The service record's journal view as lines, one a write, in the form the text journal had:
#   session=ID port="P" device="D" address=2C name=N value=00 old=90 backup="B" undoes="U"
# Nothing for a record that does not exist.
journal_lines() {
    [ -e "$1" ] || return 0
    sqlite3 -separator ' ' "$1" \
        "SELECT 'session=' || session, 'port=\"' || port || '\"', 'device=\"' || device || '\"',
                'address=' || address, 'name=' || name, 'value=' || value,
                coalesce('old=' || old, ''), coalesce('backup=\"' || backup || '\"', ''),
                coalesce('undoes=\"' || undoes || '\"', '') FROM journal"
}
# Removes the service record (its write-ahead log and shared memory with it).
remove_record() { rm -f "$1" "$1-wal" "$1-shm"; }
