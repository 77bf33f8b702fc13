#!/usr/bin/env bash
# Builds vudovo-service and starts it on the virtual printer. Options are passed on.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target vudovo-service
exec build/vudovo-service "$@"
