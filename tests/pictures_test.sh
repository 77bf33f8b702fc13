#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's pictures show what the program shows: made again from the program, each is the
# same picture as the one the README shows (scripts/make-pictures.sh makes them anew).
# Usage: pictures_test.sh PATH-TO-readme_pictures PICTURES-DIR
set -euo pipefail
made=$(mktemp -d)
trap 'rm -rf "$made"' EXIT
"$1" "$made"
status=0
compare=$(dirname "$0")/pictures_compare.py
# The screens in the program's own glyphs: the same pixels; the printed page's text is the
# system's FreeType's, whose edge pixels move a little between releases.
for picture in first-screen.png:0 service-menu.png:0 check-page.png:0.005; do
    most=${picture#*:}
    picture=${picture%:*}
    if ! cmp -s "$made/$picture" "$2/$picture" &&
        ! python3 "$compare" "$made/$picture" "$2/$picture" "$most"; then
        echo "FAIL: $2/$picture is not what the program shows now: run scripts/make-pictures.sh"
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit "$status"
