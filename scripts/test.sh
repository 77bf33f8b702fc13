#!/usr/bin/env bash
# Builds and runs every test: the suite as built for use, the suite again under AddressSanitizer
# and UndefinedBehaviorSanitizer, and a short bounded run of each fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

echo "== tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVUDOVO_SANITIZE=ON \
    -DVUDOVO_BENCHMARKS=OFF >/dev/null
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

echo "== fuzzers (short smoke run)"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DVUDOVO_FUZZERS=ON -DVUDOVO_TESTS=OFF -DVUDOVO_BENCHMARKS=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target reply_fuzzer interpreter_fuzzer
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
for f in reply_fuzzer interpreter_fuzzer; do
    cp -r "tests/fuzz/corpus/$f" "$corpus/$f"
    build-fuzz/tests/fuzz/$f -max_total_time="${FUZZ_SECONDS:-20}" -max_len=65536 \
        -rss_limit_mb=4096 "$corpus/$f" 2>&1 | tail -n 1
done
echo "all tests passed"
