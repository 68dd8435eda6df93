#!/usr/bin/env bash
# The window's paced CPU and memory, starfield and cube side by side under Xvfb
# (no GPU): each program runs in a 960x720 window, paced (the cube spinning:
# its prompt gets a scripted key), RUNS times in turns (default 3); after
# WARM_SECONDS (default 3) its CPU seconds per wall second are read from
# /proc/<pid>/stat (utime + stime, all threads) over CPU_SECONDS (default 20),
# and its peak resident memory from VmHWM at the end. Figures: the medians.
# Goals: starfield at most 1.0% of one core, cube at most 2.0%, peak RSS at
# most 40 MB.
# Usage: bench/window_cpu.sh [bin-dir]   (default build/bin)
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${1:-build/bin}"
runs="${RUNS:-3}"
cpu_s="${CPU_SECONDS:-20}"
warm_s="${WARM_SECONDS:-3}"
command -v Xvfb >/dev/null || { echo "window_cpu: Xvfb is not installed (apt-get install xvfb)" >&2; exit 77; }
for p in starfield cube; do
  [ -x "$bin/$p" ] || { echo "window_cpu: $bin/$p not built" >&2; exit 1; }
done
bin=$(cd "$bin" && pwd)

n=99
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
work=$(mktemp -d)
cleanup() { kill "$xvfb" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
tck=$(getconf CLK_TCK)

# One run: "<cpu percent> <peak RSS in KiB>".
measure() {
  local p="$1" keys="" pid c0 c1 t0 t1 hwm
  [ "$p" = cube ] && keys="space@2"
  (cd "$work" && DISPLAY=":$n" DEMO_DISPLAY=window DEMO_KEYS="$keys" exec "$bin/$p" >/dev/null 2>&1) &
  pid=$!
  sleep "$warm_s"
  c0=$(awk '{print $14 + $15}' "/proc/$pid/stat"); t0=$(date +%s.%N)
  sleep "$cpu_s"
  c1=$(awk '{print $14 + $15}' "/proc/$pid/stat"); t1=$(date +%s.%N)
  hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")
  kill -TERM "$pid"; wait "$pid" || true
  awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v tck="$tck" -v hwm="$hwm" \
    'BEGIN { printf "%.3f %d\n", 100 * (c1 - c0) / tck / (t1 - t0), hwm }'
}

declare -A cpu rss
for _ in $(seq "$runs"); do
  for p in starfield cube; do
    read -r c m < <(measure "$p")
    cpu[$p]+="$c "; rss[$p]+="$m "
  done
done
median() { printf '%s\n' $1 | sort -g | sed -n "$(((runs + 1) / 2))p"; }
for p in starfield cube; do
  echo "$p in a window: $(median "${cpu[$p]}")% of one core (runs: ${cpu[$p]% }), peak RSS $(( $(median "${rss[$p]}") / 1024 )) MB (median of $runs, ${cpu_s} s each)"
done
