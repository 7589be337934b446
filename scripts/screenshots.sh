#!/usr/bin/env bash
# Makes the README's screen pictures with the programs' own screen dumps (SIGUSR1), each program
# running against tarnsim. Takes about a minute; tarnview runs in SDL's dummy window driver.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-45}
out="$top/docs"
mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-shots-XXXXXX")
# Only this script's own processes are signalled, by their PIDs: the user may be running these
# programs elsewhere.
sims=()
view=
trap 'for pid in "${sims[@]}" $view; do kill "$pid" 2>/dev/null || true; done
      tmux -L tarnwick-shots kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

start_sim() {
  "$top/build/tarnsim/tarnsim" --seed 3 --time-scale 120 "$@" 2>/dev/null &
  sims+=($!)
  for _ in $(seq 100); do [[ -L COM1 ]] && break; sleep 0.05; done
}

mkdir -p "$work/view" && cd "$work/view"
printf '1\r\n19200\r\n1\r\n0\r\n' > Z.SET
start_sim
SDL_VIDEODRIVER=dummy "$top/build/tarnview/tarnview" < /dev/null > /dev/null &
view=$!
sleep "$seconds"
kill -USR1 "$view"; sleep 0.5; kill -TERM "$view"; wait "$view" || true
view=
cp tarnview.png "$out/tarnview.png"

for program in tarnface tarnpeek; do
  mkdir -p "$work/$program" && cd "$work/$program"
  printf '1\r\n19200\r\n1\r\n' > Z.SET
  start_sim
  rows=25; [[ $program == tarnpeek ]] && rows=50
  # exec: the pane's process is the program itself, so its PID is the pane's.
  tmux -L tarnwick-shots -f /dev/null new-session -d -s "$program" -x 80 -y "$rows" \
    "exec env LANG=C.UTF-8 '$top/build/$program/$program'"
  pid=$(tmux -L tarnwick-shots display-message -p -t "$program" '#{pane_pid}')
  sleep 4
  kill -USR1 "$pid"; sleep 0.5
  tmux -L tarnwick-shots send-keys -t "$program" Escape; sleep 0.5
  cp "$program.png" "$out/$program.png"
done
echo "Wrote $out/tarnview.png, $out/tarnface.png and $out/tarnpeek.png"
