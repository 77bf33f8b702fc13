#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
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
def once(i, traced=False):
    env = dict(os.environ, TERM="xterm-256color", LC_ALL="C.UTF-8", XDG_STATE_HOME=work + "/state")
    start = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        argv = [binary, "--eeprom", "%s/ee%d.bin" % (work, i % 2), "--pages", work + "/pages"]
        if traced:
            argv = ["strace", "-f", "-e", "trace=openat", "-o", work + "/strace"] + argv
            os.execvpe(argv[0], argv, env)
        os.execve(binary, argv, env)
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
    os.killpg(pid, 15)  # the pseudo-terminal's session: strace and the program both
    os.waitpid(pid, 0)
    os.close(fd)
    return took
times = [t for t in [once(i) for i in range(runs + 3)][3:] if t is not None]
print("exec to the first screen, %d runs: median %.1f ms, min %.1f ms, max %.1f ms" % (
    len(times), statistics.median(times) * 1000, min(times) * 1000, max(times) * 1000))
# The files opened before the first screen, where strace is installed.
if any(os.access(os.path.join(d, "strace"), os.X_OK) for d in os.environ["PATH"].split(":")):
    once(0, traced=True)
    lines = open(work + "/strace").read().splitlines()
    opened = [l for l in lines if "openat(" in l]
    fonts = [l for l in opened if "/fonts/" in l or ".ttf" in l or "/fontconfig/" in l]
    print("files opened by the time the first screen is drawn: %d, of them for fonts: %d" % (
        len(opened), len(fonts)))
PY
