#!/usr/bin/env bash
# How fast a fuzzer runs once its corpus has grown: a minute from the seed corpus, then 30 s more
# from the corpus that minute left, each on one core; prints the inputs a second of both and the
# coverage reached. A benchmark, not a test: it asserts nothing.
# Usage: scripts/bench-fuzzer.sh [FUZZER] [BUILD-DIR]   (default: interpreter_fuzzer, build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
fuzzer=${1:-interpreter_fuzzer}
build=${2:-build-fuzz}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DVUDOVO_FUZZERS=ON -DVUDOVO_TESTS=OFF -DVUDOVO_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target "$fuzzer" >/dev/null
binary=$(readlink -f "$build/tests/fuzz/$fuzzer")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "tests/fuzz/corpus/$fuzzer" "$work/corpus"
run() {
    (cd "$work" && taskset -c "${CPU:-0}" "$binary" -max_total_time="$1" -max_len=65536 \
        -rss_limit_mb=4096 -print_final_stats=1 corpus 2>&1) |
        awk -v what="$2" '/^#[0-9]+.*DONE/ { cov = $4 } /stat::average_exec_per_sec/ { rate = $2 }
            END { printf "| %s | %s | %s |\n", what, rate, cov }'
}
echo "| $fuzzer | inputs a second | coverage (counters) |"
echo "|---|---|---|"
run 60 "the first minute, from the seed corpus"
run 30 "the next 30 s, from the corpus the minute left"
echo "corpus after 90 s: $(find "$work/corpus" -type f | wc -l) inputs, $(du -sh "$work/corpus" | cut -f1)"
