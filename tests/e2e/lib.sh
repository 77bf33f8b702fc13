# SPDX-License-Identifier: MIT
# Shared by the end-to-end tests: a tmux session to run the program in, ways to read it, and the
# failure count. Needs $socket and $session set; a test may define a fail of its own after it.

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

screen() { tmux -S "$socket" capture-pane -p -t "$session"; }

keys() { tmux -S "$socket" send-keys -t "$session" "$@"; }

# Waits until the screen shows a text (a fixed string), up to $2 seconds. The terminal shows a
# screen when the program first waits after drawing it, mostly for a key, after its keyboard
# flush; where it pauses first, the flush comes after the pause: a moment's grace, so that a key
# sent at once is not flushed.
wait_for() {
    local text=$1 limit=${2:-30} i
    for ((i = 0; i < limit * 20; i++)); do
        if screen | grep -qF -- "$text"; then
            sleep 0.2
            return 0
        fi
        sleep 0.05
    done
    echo "--- screen ---" >&2
    screen >&2 || true
    fail "waited ${limit}s for: $text"
    exit 1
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
    keys Escape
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
