#!/usr/bin/env bash
# Sets up, builds, and runs tarnview against the simulated receiver in a scratch folder, with the
# simulated time running 60 times faster so that the receiver locks and the charts move within a
# minute. Without a display it says so and runs tarnface in the terminal instead.
# ESC ends the program; the simulator is stopped with it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" "$top/build"

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-demo-XXXXXX")
sim=
# However the demo ends - ESC, a failure, Ctrl-C, a closed terminal - the simulator is stopped and
# the scratch folder goes.
cleanup() {
  if [[ -n "$sim" ]]; then
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
  fi
  cd /
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
cd "$work"
"$top/build/tarnsim/tarnsim" --time-scale 60 2> tarnsim.err &
sim=$!
for _ in $(seq 100); do [[ -L COM1 ]] && break; sleep 0.05; done
# Without its link the programs would open /dev/ttyS0 instead.
[[ -L COM1 ]] || { echo "tarnsim did not start: $(cat tarnsim.err)" >&2; exit 1; }

# A terminal is at hand when this process has a controlling terminal, whatever standard input
# and output are (piped into tee or less, say): tarnface then draws on /dev/tty.
terminal_at_hand() { { : < /dev/tty; } 2> /dev/null; }
# The programs take standard input that is a pipe or a file for the keyboard; give them the
# terminal instead, or nothing at all when there is none (tarnview takes its keys from its window).
if [[ ! -t 0 ]]; then
  if terminal_at_hand; then exec < /dev/tty; else exec < /dev/null; fi
fi

if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  # Port 1 at 19200 bit/s, a tick every 2 s (a time code takes up to a second), no debug rows.
  printf '1\r\n19200\r\n2\r\n0\r\n' > Z.SET
  "$top/build/tarnview/tarnview"
  if [[ -f z3801.log ]]; then
    echo "tarnview logged $(($(wc -l < z3801.log) - 1)) records in z3801.log; the last of them:"
    tail -n 3 z3801.log | tr -d '\r'
  fi
elif terminal_at_hand; then
  echo "No display (DISPLAY and WAYLAND_DISPLAY are unset): running the clock, tarnface, in this terminal instead."
  sleep 2
  printf '1\r\n19200\r\n1\r\n' > Z.SET
  "$top/build/tarnface/tarnface"
else
  echo "No display (DISPLAY and WAYLAND_DISPLAY are unset) and no terminal to run a program on: start scripts/demo.sh from a terminal or a desktop session." >&2
  exit 1
fi
