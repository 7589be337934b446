#!/usr/bin/env bash
# Sets up, builds, and runs tarnview against the simulated receiver in a scratch folder.
# ESC ends the monitor; the simulator is stopped with it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" "$top/build"

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-demo-XXXXXX")
cd "$work"
# Port 1 at 19200 bit/s, a tick every second, no debug rows.
printf '1\r\n19200\r\n1\r\n0\r\n' > Z.SET
"$top/build/sim/tarnsim" --time-scale 60 2> tarnsim.err &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [[ -L COM1 ]] && break; sleep 0.05; done
"$top/build/monitor/tarnview"
echo "The monitor's log is in $work/z3801.log"
