#!/usr/bin/env bash
# Makes docs/tarnd-dashboard.png, the README's picture of tarnd's dashboard: tarnd runs against
# tarnsim (ten simulated minutes a second, with a holdover) for the given seconds (default 90),
# then headless Chromium, the browser the tests use, photographs the page.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-90}
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-dashboard-XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
"$top/build/tarnsim/tarnsim" --seed 3 --time-scale 120 --holdover-at 3600 --holdover-for 1800 \
  > sim.log 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -L COM1 ]] && break; sleep 0.05; done
"$top/build/tarnd/tarnd" --port "$work/COM1" --db "$work/t.sqlite" --name lab-z3801a \
  --status-interval 30 --listen 127.0.0.1:0 > tarnd.log 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q 'serving http://' tarnd.log && break; sleep 0.05; done
address=$(grep -o 'http://[0-9.:]*/' tarnd.log | head -1)
sleep "$seconds"
sandbox=()
[[ $(id -u) -eq 0 ]] && sandbox=(--no-sandbox)
chromium --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$work/profile" "${sandbox[@]}" \
  --hide-scrollbars --window-size=1100,1900 --virtual-time-budget=8000 \
  --screenshot="$top/docs/tarnd-dashboard.png" "$address" > chromium.log 2>&1
echo "docs/tarnd-dashboard.png from $address"
