#!/usr/bin/env bash
# Start-up: the time from exec to the first screen ("Please select the model name." on the
# terminal), on a warm cache, in a pseudo-terminal of 80x26, and the files opened before it.
# Usage: scripts/bench-start.sh [PATH-TO-vudovo-service] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
binary=${1:-build-release/vudovo-service}
runs=${2:-30}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$binary" "$runs" "$work" <<'PY'
import fcntl, os, pty, select, statistics, struct, sys, termios, time
binary, runs, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
def once(i):
    env = dict(os.environ, TERM="xterm-256color", LC_ALL="C.UTF-8", XDG_STATE_HOME=work + "/state")
    start = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(binary, [binary, "--eeprom", "%s/ee%d.bin" % (work, i % 2), "--pages", work + "/pages"], env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 26, 80, 0, 0))
    seen, took = b"", None
    while took is None:
        r, _, _ = select.select([fd], [], [], 5)
        if not r:
            break
        try:
            seen += os.read(fd, 65536)
        except OSError:
            break
        if b"Please select the model name." in seen:
            took = time.monotonic() - start
    os.kill(pid, 15)
    os.waitpid(pid, 0)
    os.close(fd)
    return took
times = [t for t in [once(i) for i in range(runs + 3)][3:] if t is not None]
print("exec to the first screen, %d runs: median %.1f ms, min %.1f ms, max %.1f ms" % (
    len(times), statistics.median(times) * 1000, min(times) * 1000, max(times) * 1000))
PY
# The files opened before the first screen (strace, where it is installed).
if command -v strace >/dev/null; then
    TERM=xterm-256color XDG_STATE_HOME="$work/state" timeout 5 strace -f -e trace=openat -o "$work/strace" \
        "$binary" --eeprom "$work/ee.bin" --pages "$work/pages" </dev/null >/dev/null 2>&1 || true
    echo "files opened by a start refused for want of a terminal: $(grep -c openat "$work/strace")"
fi
