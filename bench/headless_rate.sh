#!/usr/bin/env bash
# Headless refreshes per wall second, per program: each program runs headless
# (virtual time, DEMO_SPEED=paced, no capture) for RATE_REFRESHES refreshes
# (default 20,000; about 4m45s emulated) with the keys programs.list ends it
# with, RATE_RUNS times (default 5); the figure is the median over the runs
# of refreshes / wall seconds, wall time from process start to exit. The cube
# runs once more at DEMO_SPEED=max (flat out, with its fixed emulated cost per
# frame), which must be no slower than paced.
# Usage: bench/headless_rate.sh [bin-dir]   (default build/bin)
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${1:-build/bin}"
n="${RATE_REFRESHES:-20000}"
runs="${RATE_RUNS:-5}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Every program of programs.list, ended at refresh n by its keys; the cube also flat out.
ends="$(tools/programs.sh ends "$n")"
runlist="$(awk '{ print $1, $2 } $1 == "cube" { print "cube:max", $2 }' <<<"$ends")"
while read -r run keys <&3; do
  p="${run%%:*}"
  speed=paced
  [ "$run" != "$p" ] && speed="${run#*:}"
  [ -x "$bin/$p" ] || { echo "headless_rate: $bin/$p not built" >&2; exit 1; }
  rates=()
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    (cd "$work" && DEMO_DISPLAY=headless DEMO_SPEED="$speed" DEMO_KEYS="$keys" DEMO_STATS=1 "$OLDPWD/$bin/$p" >/dev/null 2>"$work/err")
    end=$(date +%s%N)
    got=$(sed -n 's/.*refreshes: \([0-9]*\) in.*/\1/p' "$work/err")
    rates+=("$(awk -v r="$got" -v ns=$((end - start)) 'BEGIN { printf "%.0f", r / (ns / 1e9) }')")
  done
  median=$(printf '%s\n' "${rates[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
  awk -v p="$run" -v m="$median" -v n="$n" -v k="$runs" 'BEGIN {
    printf "%-9s %10d refreshes/s headless (median of %d runs of %d refreshes) = %.0fx real time\n", p, m, k, n, m / 70.086 }'
done 3<<<"$runlist"
