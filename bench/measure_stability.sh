#!/usr/bin/env bash
# The stability figures: the library's benchmarks on one core, then tarnstat itself on a
# generated column file of about 1 GB in /tmp (removed afterwards), with its time and peak memory.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/build.sh build-bench -DTARNWICK_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
pin=(taskset -c "$(( $(nproc) - 1 ))")
command -v taskset >/dev/null || pin=()
echo "== Stability benchmarks (one core) =="
"${pin[@]}" build-bench/bench/stability_bench
echo "== tarnstat on a 1 GB column file =="
file=$(mktemp /tmp/tarnstat-measure-XXXXXX.txt)
trap 'rm -f "$file"' EXIT
awk 'BEGIN { srand(5); x = 0; while (bytes < 1073741824) { x += (rand() - 0.5) * 1e-11;
  line = sprintf("%.9e", x); print line; bytes += length(line) + 1 } }' > "$file"
ls -l "$file"
/usr/bin/time -f "elapsed %e s, peak RSS %M KiB" "${pin[@]}" build-bench/tarnstat/tarnstat \
  --format csv "$file" > /dev/null
