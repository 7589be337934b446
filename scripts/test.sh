#!/usr/bin/env bash
# Sets up, builds and runs every test, then the whole suite once more under AddressSanitizer and
# UndefinedBehaviorSanitizer; exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

scripts/build.sh build
(cd build && ctest --output-on-failure --timeout 120 -j"$jobs")

echo "== The same tests under AddressSanitizer and UndefinedBehaviorSanitizer =="
CC=clang CXX=clang++ scripts/build.sh build-asan -DTARNWICK_SANITIZE=ON
cd build-asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure --timeout 120 -j"$jobs"

echo "== Each fuzzer for ten seconds from its seed corpus =="
cd ..
fuzz/run.sh 10
