#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every file of the package that the manual page names by its path is there, under ROOT, as
# named: a compressed copy (README.md.gz for README.md) does not count.
# Usage: installed_paths_test.sh ROOT MANUAL-PAGE
#   ROOT: / for an installed package, the package's tree (debian/vudovo-service) while it is
#   built, or a DESTDIR of `cmake --install`.
set -euo pipefail
root=${1%/}
page=$2
# The page's paths of installed files: under /usr, a dot at a sentence's end not theirs.
mapfile -t paths < <(sed 's/\\-/-/g' "$page" | grep -oE '/usr/[A-Za-z0-9_./-]*[A-Za-z0-9_]' | sort -u)
[ "${#paths[@]}" -gt 0 ] || { echo "no paths under /usr found in $page"; exit 1; }
status=0
for path in "${paths[@]}"; do
    if [ ! -e "$root$path" ]; then
        echo "the manual page names $path, not in ${root:-/} (there: $(ls -d "$root$path"* 2>/dev/null | tr '\n' ' '))"
        status=1
    fi
done
# The page itself, which man finds compressed or not.
manual=/usr/share/man/man1/vudovo-service.1
if [ ! -e "$root$manual" ] && [ ! -e "$root$manual.gz" ]; then
    echo "the manual page is not in ${root:-/}$manual"
    status=1
fi
[ "$status" -eq 0 ] && echo "all ${#paths[@]} paths the manual page names are in ${root:-/}"
exit "$status"
