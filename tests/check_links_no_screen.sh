#!/usr/bin/env bash
# Fails when the program given links a screen or picture library: tarnd and tarnsim run on
# machines without a display, and must start there without SDL2, ncurses, X11 or libpng installed.
set -uo pipefail
program=${1:?a program}
found=$(ldd "$program" | grep -iE 'libSDL2|libncurses|libtinfo|libX11|libpng') || true
if [[ -n "$found" ]]; then
  echo "$program links:"
  echo "$found"
  exit 1
fi
echo "$program links no screen library"
