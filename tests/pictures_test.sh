#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's pictures show what the program shows: made again from the program, each is the
# same file as the one the README shows (scripts/make-pictures.sh makes them anew).
# Usage: pictures_test.sh PATH-TO-readme_pictures PICTURES-DIR
set -euo pipefail
made=$(mktemp -d)
trap 'rm -rf "$made"' EXIT
"$1" "$made"
status=0
for picture in first-screen.png service-menu.png check-page.png; do
    if ! cmp -s "$made/$picture" "$2/$picture"; then
        echo "FAIL: $2/$picture is not what the program shows now: run scripts/make-pictures.sh"
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit "$status"
