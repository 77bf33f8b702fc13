#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds vudovo-service and starts it on the virtual printer. Options are passed on.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVUDOVO_TESTS=OFF \
    -DVUDOVO_BENCHMARKS=OFF >/dev/null
cmake --build build-run --target vudovo-service
exec build-run/vudovo-service "$@"
