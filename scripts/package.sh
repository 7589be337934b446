#!/usr/bin/env bash
# Makes the Debian package tarnwick_VERSION-RELEASE_ARCH.deb: installs what is missing, builds
# with Debian's own compiler and linker flags into build-package/ (or the folder given as $1,
# with further CMake options after it), and packs a staging install of that build with CPack.
# Prints the package's path; `ctest` in that folder then checks the package.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-package}
shift || true
scripts/setup.sh

# Optimisation, debugging symbols (stripped from the package), _FORTIFY_SOURCE, the stack
# protector, and a read-only relocation table bound at start-up, as Debian's packages are built.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

# The package preset of CMakePresets.json: build type None (the flags below alone), prefix /usr,
# the manual pages, the package's checks instead of the tests.
cmake --preset package -B "$dir" -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  "$@" >/dev/null
cmake --build "$dir"
log="$dir/cpack.log"
if ! (cd "$dir" && cpack -G DEB) > "$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$log"
