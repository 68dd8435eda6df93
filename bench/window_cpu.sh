#!/usr/bin/env bash
# The window's paced CPU and memory for every program under Xvfb (no GPU),
# each beside starfield in the same run: the programs run one at a time in a
# 960x720 window, paced, in turns (starfield, then the others in the order
# given), RUNS times over (default 3). Each starts with the key its prompt
# needs and WARM_SECONDS (default 5) to get past its opening (the cube's title
# runs longer and gets CUBE_WARM_SECONDS, default 10, so that it is measured
# spinning); then its CPU seconds per wall second are read over CPU_SECONDS
# (default 20) from the scheduler's own count (/proc/<pid>/task/*/schedstat,
# nanoseconds, all threads), and its peak resident memory from VmHWM at the
# end. The X server's CPU over the same seconds is read the same way: what
# the window hands it to do (it copies every picture's changed pixels onto
# its screen). Figures: the medians, with the load average before and after.
# Goals: every program at most 2.0% of one core, starfield at most 1.0%, peak
# RSS at most 40 MB.
# Usage: bench/window_cpu.sh [bin-dir [reference-bin-dir]]   (default build/bin)
#   every program of programs.list, or PROGRAMS="cube linefan" bench/window_cpu.sh
#   (starfield is always measured, first in each round). With a reference
#   (the binaries of another commit), each program's reference run follows
#   its own in every round, and each figure is given beside the reference's.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${1:-build/bin}"
ref="${2:-}"
runs="${RUNS:-3}"
cpu_s="${CPU_SECONDS:-20}"
warm_s="${WARM_SECONDS:-5}"
cube_warm_s="${CUBE_WARM_SECONDS:-10}"
programs="${PROGRAMS:-$(tools/programs.sh names)}"
command -v Xvfb >/dev/null || { echo "window_cpu: Xvfb is not installed (apt-get install xvfb)" >&2; exit 77; }
list="starfield"
for p in $programs; do
  [ "$p" = starfield ] || list="$list $p"
done
for p in $list; do
  [ -x "$bin/$p" ] || { echo "window_cpu: $bin/$p not built" >&2; exit 1; }
  [ -z "$ref" ] || [ -x "$ref/$p" ] || { echo "window_cpu: $ref/$p not built" >&2; exit 1; }
done
bin=$(cd "$bin" && pwd)
[ -z "$ref" ] || ref=$(cd "$ref" && pwd)

# The server picks a free display itself and says which (two runs at once
# would otherwise both take the first free one).
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
cleanup() { kill "$xvfb" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
n=""
for _ in $(seq 100); do
  n=$(cat "$work/display" 2>/dev/null || true)
  [ -n "$n" ] && [ -e "/tmp/.X11-unix/X$n" ] && break
  sleep 0.05
done
[ -n "$n" ] || { echo "window_cpu: Xvfb did not start" >&2; exit 1; }
# CPU nanoseconds of every thread of a process.
cpu_ns() {
  local sum=0 t run rest
  for t in /proc/"$1"/task/*/schedstat; do
    read -r run rest <"$t" || true
    sum=$((sum + run))
  done
  echo "$sum"
}

# One run of program $1 from directory $2: "<cpu percent> <peak RSS in KiB> <X server cpu percent>".
measure() {
  local p="$1" dir="$2" warm="$warm_s" pid c0 c1 t0 t1 hwm
  local -a keys=()
  if [ "$p" = cube ]; then
    keys=(DEMO_KEYS=space@2)  # past its prompt (an empty DEMO_KEYS is refused)
    warm="$cube_warm_s"
  fi
  (cd "$work" && exec env DISPLAY=":$n" DEMO_DISPLAY=window "${keys[@]}" "$dir/$p" >/dev/null 2>&1) &
  pid=$!
  sleep "$warm"
  c0=$(cpu_ns "$pid"); x0=$(cpu_ns "$xvfb"); t0=$(date +%s.%N)
  sleep "$cpu_s"
  c1=$(cpu_ns "$pid"); x1=$(cpu_ns "$xvfb"); t1=$(date +%s.%N)
  hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")
  kill -TERM "$pid"; wait "$pid" || true
  awk -v c0="$c0" -v c1="$c1" -v x0="$x0" -v x1="$x1" -v t0="$t0" -v t1="$t1" -v hwm="$hwm" \
    'BEGIN { printf "%.3f %d %.3f\n", 100 * (c1 - c0) / 1e9 / (t1 - t0), hwm, 100 * (x1 - x0) / 1e9 / (t1 - t0) }'
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
declare -A cpu rss xcpu rcpu rxcpu
for _ in $(seq "$runs"); do
  for p in $list; do
    read -r c m x < <(measure "$p" "$bin")
    cpu[$p]+="$c "; rss[$p]+="$m "; xcpu[$p]+="$x "
    if [ -n "$ref" ]; then
      read -r c m x < <(measure "$p" "$ref")
      rcpu[$p]+="$c "; rxcpu[$p]+="$x "
    fi
  done
done
median() { printf '%s\n' $1 | sort -g | sed -n "$(((runs + 1) / 2))p"; }
echo "paced in a 960x720 window under Xvfb, medians of $runs runs of ${cpu_s} s; load average $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after"
for p in $list; do
  printf '%-10s %6.2f%% of one core (runs: %s), peak RSS %d MB; the X server %.2f%%' "$p" "$(median "${cpu[$p]}")" \
    "${cpu[$p]% }" $(( $(median "${rss[$p]}") / 1024 )) "$(median "${xcpu[$p]}")"
  if [ -n "$ref" ]; then
    printf '; reference %.2f%% (runs: %s), its X server %.2f%%' "$(median "${rcpu[$p]}")" "${rcpu[$p]% }" \
      "$(median "${rxcpu[$p]}")"
  fi
  printf '\n'
done
