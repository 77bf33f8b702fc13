#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# End-to-end: the bash completion under real Tab presses, in an interactive bash in a
# pseudo-terminal (tmux) with bash-completion loaded, as a technician meets it: the line that
# readline leaves after one Tab.
# Usage: completion_tab_test.sh COMPLETION
set -euo pipefail

completion=$(readlink -f "$1")
work=$(mktemp -d)
session="vudovo-tab-$$"
socket="$work/tmux.sock"
trap 'tmux -S "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

mkdir "$work/files"
: >"$work/files/my dump.bin"
mkdir "$work/files/page dir"
cat >"$work/bashrc" <<RC
. /usr/share/bash-completion/bash_completion
. '$completion'
PS1='\$ '
cd '$work/files'
RC
tmux -S "$socket" new-session -d -s "$session" -x 200 -y 10 "bash --noprofile --rcfile '$work/bashrc' -i"
# The prompt stands: bash has read its rc file.
for ((i = 0; i < 200; i++)); do
    [[ $(tmux -S "$socket" capture-pane -p -t "$session") == *'$ '* ]] && break
    sleep 0.05
done

# TYPED WANT: WANT is the line after one Tab.
tab() {
    local typed=$1 want=$2 line i
    want=${want% }  # the pane's lines come without their trailing blanks
    tmux -S "$socket" send-keys -t "$session" -l "$typed"
    # The line typed stands before Tab is pressed: Tab completes what readline has.
    for ((i = 0; i < 100; i++)); do
        line=$(tmux -S "$socket" capture-pane -p -t "$session" | grep -F '$ ' | tail -n 1)
        [ "$line" = "\$ $typed" ] && break
        sleep 0.05
    done
    tmux -S "$socket" send-keys -t "$session" Tab
    for ((i = 0; i < 100; i++)); do
        line=$(tmux -S "$socket" capture-pane -p -t "$session" | grep -F '$ ' | tail -n 1)
        [ "$line" = "\$ $want" ] && break
        sleep 0.05
    done
    [ "$line" = "\$ $want" ] || fail "Tab after '$typed': '$line', not '\$ $want'"
    # The line emptied, and the screen, for the next case.
    tmux -S "$socket" send-keys -t "$session" C-u C-l
    for ((i = 0; i < 100; i++)); do
        [ "$(tmux -S "$socket" capture-pane -p -t "$session" | grep -F '$ ' | tail -n 1)" = '$' ] && break
        sleep 0.05
    done
}
tab "vudovo-service eeprom restore my" "vudovo-service eeprom restore my\\ dump.bin "
tab "vudovo-service --trace=my" "vudovo-service --trace=my\\ dump.bin "
tab "vudovo-service --pages pa" "vudovo-service --pages page\\ dir/"
tab "vudovo-service --port=u" "vudovo-service --port=usb "
tab "vudovo-service --pace=pr" "vudovo-service --pace=program "
tab "vudovo-service --port=usb ident" "vudovo-service --port=usb identify "
tab "vudovo-service --port usb:f1a0:0710 identify --j" "vudovo-service --port usb:f1a0:0710 identify --json "
tab "vudovo-service --j" "vudovo-service --json "
tab "vudovo-service rec" "vudovo-service record"
tab "vudovo-service --list-ports --h" "vudovo-service --list-ports --h"
finish
