#!/usr/bin/env bash
# Kills tarnd with SIGKILL at random moments, 100 times by default, against one tarnsim; after
# each kill the database must pass PRAGMA integrity_check and hold every sample it held just
# before. Usage: bench/tarnd_kill.sh [BUILD_DIR] [KILLS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
kills=${2:-100}
work=$(mktemp -d)
trap 'kill "$sim" 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
sim=
count() { sqlite3 -readonly t.sqlite "SELECT count(*) FROM samples" 2>/dev/null || echo 0; }
lost=0
for i in $(seq "$kills"); do
  # A receiver of its own each time: a killed tarnd cannot put the pseudo-terminal's settings
  # back, and the shared serial code cannot then set it to 7O1 again.
  [[ -n "$sim" ]] && kill "$sim" && wait "$sim" 2>/dev/null || true
  "$build/tarnsim/tarnsim" --time-scale 60 2>>sim.log &
  sim=$!
  for _ in $(seq 100); do [[ -e COM1 ]] && break; sleep 0.02; done
  "$build/tarnd/tarnd" --port "$work/COM1" --db t.sqlite 2>>tarnd.log &
  pid=$!
  sleep "$(awk -v r=$RANDOM 'BEGIN { printf "%.3f", 0.05 + r / 32768 * 4 }')"
  before=$(count)
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null || true
  check=$(sqlite3 t.sqlite "PRAGMA integrity_check")
  after=$(count)
  if [[ "$check" != ok || "$after" -lt "$before" ]]; then
    echo "kill $i: integrity_check '$check', samples $before before and $after after" >&2
    lost=$((lost + 1))
  fi
done
echo "$kills kills: $lost with a damaged or shortened database; $(count) samples stored," \
  "$(sqlite3 t.sqlite "SELECT count(*) FROM events WHERE kind = 'started'") starts recorded"
[[ $lost -eq 0 ]]
