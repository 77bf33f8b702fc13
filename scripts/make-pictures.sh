#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the README's pictures anew from the program (its first screen, the service menu, the
# check pattern page) into doc/images, after a change to what they show.
# Usage: make-pictures.sh [BUILD-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target readme_pictures >/dev/null
mkdir -p doc/images
"$build/tests/readme_pictures" doc/images
ls -l doc/images
