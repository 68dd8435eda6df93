#!/usr/bin/env bash
# The window's idle cost and its clock, measured on `starfield` under Xvfb:
#  - CPU seconds per wall second over CPU_SECONDS (default 30) of a running
#    window at the default size, from /proc/<pid>/stat (all threads: utime+stime);
#    goal: under 2% of one core;
#  - emulated refreshes per wall second over RUN_SECONDS (default 60): mode
#    13h's rate over its whole refreshes times the window's emulated seconds
#    per wall second (both from DEMO_STATS=1); goal: within 0.1% of 70.086.
# Usage: bench/window_idle_cpu.sh [bin-dir]   (default build/bin)
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${1:-build/bin}"
prog="$bin/starfield"
run_s="${RUN_SECONDS:-60}"
cpu_s="${CPU_SECONDS:-30}"
warm_s=2
[ -x "$prog" ] || { echo "window_idle_cpu: $prog not built" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "window_idle_cpu: Xvfb is not installed (apt-get install xvfb)" >&2; exit 77; }

# A free X display number.
n=99
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
log=$(mktemp)
cleanup() { kill "$xvfb" 2>/dev/null || true; rm -f "$log"; }
trap cleanup EXIT
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done

DISPLAY=":$n" DEMO_DISPLAY=window DEMO_STATS=1 "$prog" >/dev/null 2>"$log" &
pid=$!
tck=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
sleep "$warm_s"
c0=$(cpu); t0=$(date +%s.%N)
sleep "$cpu_s"
c1=$(cpu); t1=$(date +%s.%N)
rest=$(awk -v r="$run_s" -v c="$cpu_s" -v w="$warm_s" 'BEGIN { s = r - c - w; print (s > 0 ? s : 0) }')
sleep "$rest"
kill -TERM "$pid"
wait "$pid" || true

awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v tck="$tck" 'BEGIN {
  w = t1 - t0; u = (c1 - c0) / tck;
  printf "idle CPU: %.2f CPU s in %.2f s wall = %.2f%% of one core (goal < 2%%)\n", u, w, 100 * u / w }'
grep -E "^window: renderer" "$log" || true
# The wall rate: mode 13h's own rate over its whole refreshes (DEMO_STATS)
# times the window's emulated seconds per wall second.
hz=$(sed -n 's/.*mode 13h \([0-9.]*\) Hz x.*/\1/p' "$log" | tail -1)
ratio=$(sed -n 's/^window: \([0-9.]*\) s emulated in \([0-9.]*\) s wall.*/\1 \2/p' "$log" | tail -1)
grep -E "^window: .* emulated in" "$log" || true
if [ -n "$hz" ] && [ -n "$ratio" ]; then
  awk -v hz="$hz" -v r="$ratio" 'BEGIN { split(r, a, " "); rate = hz * a[1] / a[2];
    printf "refresh rate: %.4f Hz of wall time (mode 13h %.4f Hz emulated; %+.4f%% from 70.086, goal within 0.1%%)\n",
    rate, hz, (rate / 70.086 - 1) * 100 }'
else
  echo "window_idle_cpu: no statistics from $prog:" >&2
  cat "$log" >&2
  exit 1
fi
