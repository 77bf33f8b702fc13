#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# How fast a fuzzer runs as its corpus grows, on one core (CPU, default 0): from the seed corpus,
# in legs that each go on from the corpus the last one left, with the inputs a second of each leg,
# the average from the start and the coverage reached. A benchmark, not a test: it asserts nothing.
#   default:        a minute, then 30 s more
#   --five-minutes: a minute, a second minute, then three more: the rate at 1, 2 and 5 minutes
# Usage: scripts/bench-fuzzer.sh [--five-minutes] [FUZZER] [BUILD-DIR]
#        (default: interpreter_fuzzer, build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
legs=(60 30)
if [ "${1:-}" = --five-minutes ]; then
    legs=(60 60 180)
    shift
fi
fuzzer=${1:-interpreter_fuzzer}
build=${2:-build-fuzz}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DVUDOVO_FUZZERS=ON -DVUDOVO_TESTS=OFF -DVUDOVO_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target "$fuzzer" >/dev/null
binary=$(readlink -f "$build/tests/fuzz/$fuzzer")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "tests/fuzz/corpus/$fuzzer" "$work/corpus"
echo "| $fuzzer | seconds | inputs a second (this leg) | inputs a second (from the start) | coverage (counters) | peak RSS (MB) |"
echo "|---|---|---|---|---|---|"
elapsed=0
units=0
for seconds in "${legs[@]}"; do
    (cd "$work" && taskset -c "${CPU:-0}" "$binary" -max_total_time="$seconds" -max_len=65536 \
        -rss_limit_mb=4096 -print_final_stats=1 corpus >"$work/log" 2>&1) || true
    elapsed=$((elapsed + seconds))
    read -r rate done cov rss < <(awk '/^#[0-9]+.*DONE/ { cov = $4 } /stat::average_exec_per_sec/ { rate = $2 }
        /stat::number_of_executed_units/ { done = $2 } /stat::peak_rss_mb/ { rss = $2 }
        END { print rate, done, cov, rss }' "$work/log")
    units=$((units + done))
    echo "| to ${elapsed} s | $seconds | $rate | $((units / elapsed)) | $cov | $rss |"
done
echo "corpus after $elapsed s: $(find "$work/corpus" -type f | wc -l) inputs, $(du -sh "$work/corpus" | cut -f1)"
