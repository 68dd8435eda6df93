#!/usr/bin/env bash
# The cost of a frame polled line by line: bench/line_poll.cpp waits for the
# display period and the horizontal blanking of every scan line of every
# frame on input status 1. Headless (virtual time, no capture) it runs
# REFRESHES refreshes (default 20,000) RUNS times (default 5), in turns with
# starfield (a program that waits once a frame) for as many; the figures are
# the medians of refreshes per wall second, process start to exit. Goal: at
# least 20,000 refreshes a second. With WINDOW=1 it then measures both paced
# in a window under Xvfb with bench/window_cpu.sh (goal: at most 3% of a core).
# Usage: bench/line_poll.sh [bin-dir]   (default build/bin)
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${1:-build/bin}"
n="${REFRESHES:-20000}"
runs="${RUNS:-5}"
for p in line_poll starfield; do
  [ -x "$bin/$p" ] || { echo "line_poll: $bin/$p not built" >&2; exit 1; }
done
rate() {
  local s e
  s=$(date +%s%N)
  DEMO_DISPLAY=headless DEMO_KEYS="esc@$n" "$bin/$1" >/dev/null
  e=$(date +%s%N)
  awk -v r="$n" -v ns=$((e - s)) 'BEGIN { printf "%.0f", r / (ns / 1e9) }'
}
lp=() sf=()
for _ in $(seq "$runs"); do
  lp+=("$(rate line_poll)")
  sf+=("$(rate starfield)")
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
echo "headless, medians of $runs runs of $n refreshes in turns (load $(cut -d' ' -f1-3 /proc/loadavg)):" \
  "line_poll $(median "${lp[@]}") refreshes/s (goal 20,000), starfield $(median "${sf[@]}")"
if [ "${WINDOW:-0}" = 1 ]; then
  PROGRAMS=line_poll bench/window_cpu.sh "$bin"
fi
