#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs every test: the suite as built for use, the suite again under AddressSanitizer
# and UndefinedBehaviorSanitizer, a short bounded run of each fuzzer, and the Debian package
# built and checked.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
jobs=$(nproc)
# The end-to-end scripts spend most of their time waiting on the program's own pace (its pauses,
# the printer's), a third of a core each: twice as many tests as cores keeps the cores busy. Not
# under the sanitizers, whose builds keep a core busy.
test_jobs=$((jobs * 2))

echo "== tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVUDOVO_TESTS=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$test_jobs"

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVUDOVO_SANITIZE=ON \
    -DVUDOVO_TESTS=ON -DVUDOVO_BENCHMARKS=OFF >/dev/null
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

echo "== fuzzers (short smoke run)"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DVUDOVO_FUZZERS=ON -DVUDOVO_TESTS=OFF -DVUDOVO_BENCHMARKS=OFF >/dev/null
fuzzers=(reply_fuzzer interpreter_fuzzer key_decoder_fuzzer device_id_fuzzer lpt_watch_fuzzer
         usb_reply_fuzzer files_fuzzer journal_fuzzer options_fuzzer channel_fuzzer
         status_line_fuzzer proc_fuzzer)
cmake --build build-fuzz -j "$jobs" --target "${fuzzers[@]}"
corpus=$(mktemp -d)
package=$(mktemp -d)
trap 'rm -rf "$corpus" "$package"' EXIT
# All at once, each on a core of its own; a finding fails the run with its crash file named.
pids=()
for f in "${fuzzers[@]}"; do
    cp -r "tests/fuzz/corpus/$f" "$corpus/$f"
    (cd "$corpus" && "$OLDPWD/build-fuzz/tests/fuzz/$f" -max_total_time="${FUZZ_SECONDS:-20}" \
        -max_len=65536 -rss_limit_mb=4096 "$corpus/$f" >"$corpus/$f.log" 2>&1) &
    pids+=($!)
done
failed=0
for i in "${!fuzzers[@]}"; do
    if wait "${pids[$i]}"; then
        echo "${fuzzers[$i]}: $(grep -E '^#[0-9]+' "$corpus/${fuzzers[$i]}.log" | tail -n 1)"
    else
        failed=1
        echo "${fuzzers[$i]} found a fault:"
        tail -n 30 "$corpus/${fuzzers[$i]}.log"
    fi
done
[ "$failed" -eq 0 ] || exit 1
echo "== Debian package"
# Built from a copy, so that dpkg-buildpackage's files land beside it and not beside this tree;
# the source package and the binary, the unit suite run by the build as Debian builds run it.
mkdir "$package/src"
tar -c --exclude='./build*' --exclude='./.git' --exclude='./obj-*' . | tar -x -C "$package/src"
if ! (cd "$package/src" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc) \
    >"$package/build.log" 2>&1; then
    tail -n 40 "$package/build.log"
    echo "the Debian package did not build"
    exit 1
fi
grep -qE "tests passed, 0 tests failed|100% tests passed" "$package/build.log" ||
    { echo "the package build ran no unit suite"; exit 1; }
deb=$(ls "$package"/vudovo-service_*.deb)
lintian --pedantic --fail-on error,warning --suppress-tags unused-override "$package"/*.changes
# The package's own tests can fail: doctored copies of its installed files make them fail.
scripts/check-doctored-package.sh "$deb"
files=$(dpkg-deb -c "$deb")
for f in ./usr/bin/vudovo-service ./usr/share/man/man1/vudovo-service.1.gz \
    ./usr/share/doc/vudovo-service/README.md ./usr/share/bash-completion/completions/vudovo-service \
    ./usr/lib/udev/rules.d/60-vudovo-service.rules; do
    grep -qF " $f" <<<"$files" || { echo "the package lacks $f"; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
if grep -qE -- '-dev\b|gtest|benchmark|clang' <<<"$depends"; then
    echo "the package depends on build or test tools: $depends"
    exit 1
fi
grep -qF fonts-dejavu-core <<<"$depends" || { echo "the package lacks its font: $depends"; exit 1; }
grep -qF libusb-1.0-0 <<<"$depends" || { echo "the package lacks libusb: $depends"; exit 1; }
grep -qF libsqlite3-0 <<<"$depends" || { echo "the package lacks SQLite: $depends"; exit 1; }
dpkg-deb -x "$deb" "$package/root"
grep -qF "vudovo-service 1.1.0" <<<"$("$package/root/usr/bin/vudovo-service" --version)" ||
    { echo "the packaged program does not run"; exit 1; }
tests/installed_paths_test.sh "$package/root" doc/vudovo-service.1
echo "$(basename "$deb"): $depends"

echo "== cmake --install"
cmake --install build --prefix "$package/prefix" >/dev/null
for f in bin/vudovo-service share/man/man1/vudovo-service.1 share/doc/vudovo-service/README.md \
    share/bash-completion/completions/vudovo-service lib/udev/rules.d/60-vudovo-service.rules; do
    [ -f "$package/prefix/$f" ] || { echo "cmake --install did not install $f"; exit 1; }
done
# Under a prefix of the user's own, what the program and its page name is where it was put.
prefix=$package/prefix
help=$("$prefix/bin/vudovo-service" --help)
grep -qF "$prefix/share/doc/vudovo-service/README.md" <<<"$help" ||
    { echo "--help does not name the installed README: $(tail -n 3 <<<"$help")"; exit 1; }
page=$(sed 's/\\-/-/g' "$prefix/share/man/man1/vudovo-service.1")
if grep -qE '/usr/(share|lib)/' <<<"$page"; then
    echo "the installed page names /usr: $(grep -oE '/usr/(share|lib)/[^ ]*' <<<"$page" | sort -u | tr '\n' ' ')"
    exit 1
fi
mapfile -t named < <(grep -oE "$prefix/[A-Za-z0-9_./-]*[A-Za-z0-9_]" <<<"$page" | sort -u)
[ "${#named[@]}" -ge 3 ] || { echo "the installed page names ${#named[@]} installed paths"; exit 1; }
for path in "${named[@]}"; do
    [ -e "$path" ] || { echo "the installed page names $path, which is not there"; exit 1; }
done

echo "all tests passed"
