#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes completions/vudovo-service from the operations' table: run it after changing the table.
# Usage: scripts/generate-completion.sh [BUILD_DIR]   (default build, configured with the tests)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target table_dump >/dev/null
"$build/tests/table_dump" completion >completions/vudovo-service.new
mv completions/vudovo-service.new completions/vudovo-service
