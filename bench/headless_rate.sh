#!/usr/bin/env bash
# Headless refreshes per wall second, per program: each program runs headless
# (virtual time, DEMO_SPEED=paced, no capture) for RATE_REFRESHES refreshes
# (default 20,000; about 4m45s emulated) with the keys programs.list ends it
# with, RATE_RUNS times (default 5); the figure is the median over the runs
# of refreshes / wall seconds, wall time from process start to exit. The cube
# runs once more at DEMO_SPEED=max (flat out, with its fixed emulated cost per
# frame), which must be no slower than paced.
# With a second folder of binaries (the code before), each run of the one is
# followed by a run of the other, and both medians are given with their ratio;
# a program the reference folder lacks is measured alone.
# Usage: bench/headless_rate.sh [bin-dir [reference-bin-dir]]   (default build/bin)
set -euo pipefail
start_dir="$PWD"
cd "$(dirname "$0")/.."
abs() { case "$1" in /*) echo "$1" ;; *) echo "$start_dir/$1" ;; esac; }
bin="$(abs "${1:-build/bin}")"

ref=""
[ -n "${2:-}" ] && ref="$(abs "$2")"
n="${RATE_REFRESHES:-20000}"
runs="${RATE_RUNS:-5}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One run: refreshes per wall second of program $2 from folder $1 at speed $3 with keys $4.
rate() {
  local start end got
  start=$(date +%s%N)
  (cd "$work" && DEMO_DISPLAY=headless DEMO_SPEED="$3" DEMO_KEYS="$4" DEMO_STATS=1 "$1/$2" >/dev/null 2>"$work/err")
  end=$(date +%s%N)
  got=$(sed -n 's/.*refreshes: \([0-9]*\) in.*/\1/p' "$work/err")
  awk -v r="$got" -v ns=$((end - start)) 'BEGIN { printf "%.0f", r / (ns / 1e9) }'
}
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
# Every program of programs.list, ended at refresh n by its keys; the cube also flat out.
ends="$(tools/programs.sh ends "$n")"
runlist="$(awk '{ print $1, $2 } $1 == "cube" { print "cube:max", $2 }' <<<"$ends")"
while read -r run keys <&3; do
  p="${run%%:*}"
  speed=paced
  [ "$run" != "$p" ] && speed="${run#*:}"
  [ -x "$bin/$p" ] || { echo "headless_rate: $bin/$p not built" >&2; exit 1; }
  # A program newer than the reference folder is measured alone.
  this_ref="$ref"
  [ -z "$ref" ] || [ -x "$ref/$p" ] || this_ref=""
  rates=() refs=()
  for _ in $(seq "$runs"); do
    rates+=("$(rate "$bin" "$p" "$speed" "$keys")")
    [ -z "$this_ref" ] || refs+=("$(rate "$this_ref" "$p" "$speed" "$keys")")
  done
  m=$(median "${rates[@]}")
  if [ -z "$this_ref" ]; then
    awk -v p="$run" -v m="$m" -v n="$n" -v k="$runs" 'BEGIN {
      printf "%-9s %10d refreshes/s headless (median of %d runs of %d refreshes) = %.0fx real time\n", p, m, k, n, m / 70.086 }'
  else
    r=$(median "${refs[@]}")
    awk -v p="$run" -v m="$m" -v r="$r" -v n="$n" -v k="$runs" 'BEGIN {
      printf "%-9s %10d refreshes/s headless, reference %10d: %+.1f%% (medians of %d runs each of %d refreshes, in turns)\n",
        p, m, r, (m / r - 1) * 100, k, n }'
  fi
done 3<<<"$runlist"
