#!/usr/bin/env bash
# The options --help lists, the manual page documents and the bash completion offers are the
# same set.
# Usage: manpage_test.sh PATH-TO-vudovo-service MANUAL-PAGE COMPLETION
set -euo pipefail
help=$("$1" --help | grep -oE '(^|[ ,])--?[a-zA-Z][a-z-]*' | grep -oE -- '--?[a-zA-Z][a-z-]*' | sort -u)
page=$(grep -oE '\\-(\\-)?[a-zA-Z][a-z-]*' "$2" | sed 's/\\//g' | sort -u)
completion=$(grep -oE -- '"(--?[a-zA-Z][a-z-]* ?)+"' "$3" | tr -d '"' | tr ' ' '\n' | sort -u)
status=0
if [ "$help" != "$page" ]; then
    echo "--help and the manual page differ:"
    diff <(echo "$help") <(echo "$page") || true
    status=1
fi
if [ "$help" != "$completion" ]; then
    echo "--help and the completion differ:"
    diff <(echo "$help") <(echo "$completion") || true
    status=1
fi
[ "$status" -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit "$status"
