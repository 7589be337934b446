#!/usr/bin/env bash
# Sets up, builds and runs every test; runs each fuzzer for ten seconds; runs the whole suite
# once more under AddressSanitizer and UndefinedBehaviorSanitizer; then makes the Debian package
# and checks it. Exits non-zero when anything fails, and ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

echo "== Every source as clang-format lays it out =="
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

# The benchmarks are built too, so that they keep compiling; they run only by hand.
scripts/build.sh build -DTARNWICK_BENCH=ON
(cd build && ctest --output-on-failure --timeout 120 -j"$jobs")

echo "== Each fuzzer for ten seconds from its seed corpus =="
fuzz/run.sh 10

echo "== The same tests under AddressSanitizer and UndefinedBehaviorSanitizer, clang-tidy on every source =="
# clang-tidy checks every source as this build compiles it.
CC=clang CXX=clang++ scripts/build.sh build-asan -DTARNWICK_SANITIZE=ON -DTARNWICK_TIDY=ON
(
  cd build-asan
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure --timeout 120 -j"$jobs"
)

echo "== The Debian package: made, unpacked, its programs run, lintian =="
scripts/package.sh build-package
cd build-package
ctest --output-on-failure --timeout 120 -j"$jobs"
