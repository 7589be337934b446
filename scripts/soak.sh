#!/usr/bin/env bash
# Runs tarnview against tarnsim (time x60) for the given seconds (default 3600), then checks that its
# memory stayed flat, that every record in z3801.log is complete and well-formed, and that every
# tick's query was answered. Ticks are 2 s apart, as users set them: a time code takes up to a
# second to come, so with 1 s ticks it sometimes lands in the next query's interval and its record
# has no time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-3600}
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-soak-XXXXXX")
cd "$work"
printf '1\r\n19200\r\n2\r\n0\r\n' > Z.SET
"$top/build/tarnsim/tarnsim" --seed 11 --time-scale 60 --random-holdover --record session.rec 2> tarnsim.err &
sim=$!
trap 'kill "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [[ -L COM1 ]] && break; sleep 0.05; done
SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy} "$top/build/tarnview/tarnview" < /dev/null > tarnview.out 2>&1 &
view=$!
rss() { awk '/VmRSS/ {print $2}' "/proc/$view/status"; }
sleep 30
first=$(rss)
end=$((SECONDS + seconds - 30))
peak=$first
while ((SECONDS < end)); do
  sleep 10
  now=$(rss)
  ((now > peak)) && peak=$now
done
last=$(rss)
kill -TERM "$view"
wait "$view" || true
kill -TERM "$sim"; wait "$sim" || true

ticks=$(grep -c ' < \*CLS\\r$' session.rec || true)
queries=$(grep -cE ' < :(DIAG|PTIM|ROSC)[^ ]*\?\\r$' session.rec || true)
lines=$(($(wc -l < z3801.log) - 1))
bad=$(tail -n +2 z3801.log | head -n "$lines" | grep -cvE '^[0-9]{12},[^,]{0,8},[^,]*'$'\r''$' || true)
partial=$(tail -c 2 z3801.log | od -An -c | tr -d ' ')
echo "soak: $seconds s, $ticks ticks, $queries queries, $lines complete records, $bad malformed"
echo "RSS: $first KiB after 30 s, $last KiB at the end, $peak KiB at most"
[[ "$partial" == '\r\n' ]] || echo "the last record was in progress when the monitor ended (expected)"
status=0
((bad == 0)) || { echo "malformed records: see $work/z3801.log"; status=1; }
((last <= first + 512)) || { echo "memory grew"; status=1; }
((ticks > 0 && queries == ticks)) || { echo "ticks without their query"; status=1; }
echo "work folder: $work"
exit $status
