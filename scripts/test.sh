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

# The developer preset (CMakePresets.json) builds the benchmarks too, so that they keep
# compiling; they run only by hand.
scripts/build.sh developer
ctest --preset developer -j"$jobs"

echo "== Each fuzzer for ten seconds from its seed corpus =="
fuzz/run.sh 10

echo "== The same tests under AddressSanitizer and UndefinedBehaviorSanitizer, clang-tidy on every source =="
# clang-tidy checks every source as this build compiles it; the test preset sets ASAN_OPTIONS
# (leaks reported, abort on the first error) and UBSAN_OPTIONS (stack trace, halt on error).
scripts/build.sh sanitizers
ctest --preset sanitizers -j"$jobs"

echo "== The Debian package: made, unpacked, its programs run, lintian =="
scripts/package.sh
ctest --preset package -j"$jobs"
