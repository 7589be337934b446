#!/usr/bin/env bash
# Configures and builds as developers and CI build: compiler warnings are errors.
#   scripts/build.sh PRESET [CMAKE-OPTION...]   a configure preset of CMakePresets.json
#                                              (developer, sanitizers, release, package)
#   scripts/build.sh [FOLDER [CMAKE-OPTION...]] into build/ or FOLDER, warnings as errors
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -n ${1:-} ]] && cmake --list-presets 2>/dev/null | grep -q "^  \"$1\""; then
  preset=$1
  shift
  cmake --preset "$preset" "$@" >/dev/null
  cmake --build --preset "$preset"
  exit
fi
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -G Ninja -DTARNWICK_DEVELOPER=ON "$@" >/dev/null
cmake --build "$dir"
