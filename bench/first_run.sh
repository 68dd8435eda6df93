#!/usr/bin/env bash
# The first contact: seconds from `./demo starfield` on a fresh clone (the
# Debian packages already installed) to its first frame, and again with
# nothing changed. The run is headless and ends right after refresh 0 is
# captured, so the time is the build plus the start to the first frame.
#   bench/first_run.sh [RUNS [REF]]
# RUNS: second runs to take the median of (default 5). REF: a commit to time
# the same way beside this one, in the same run (e.g. the commit before a
# change to ./demo or the build).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-5}"
ref="${2:-}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/frames"

first_frame() {  # clone directory
  local t0 t1
  t0=$(date +%s.%N)
  (cd "$tmp" && DEMO_DISPLAY=headless DEMO_KEYS=esc@1 DEMO_CAPTURE="$tmp/frames" DEMO_CAPTURE_FRAMES=0..0 \
    "$1/demo" starfield >/dev/null 2>&1)
  t1=$(date +%s.%N)
  [ -f "$tmp/frames/000000.png" ] || { echo "first_run: no first frame from $1" >&2; exit 1; }
  rm -f "$tmp/frames/000000.png"
  echo "$t0 $t1" | awk '{ printf "%.3f\n", $2 - $1 }'
}

measure() {  # label commit
  local clone="$tmp/clone-$1" fresh again=() median
  git clone -q "$repo" "$clone"
  git -C "$clone" checkout -q "$2"
  fresh=$(first_frame "$clone")
  for _ in $(seq "$runs"); do again+=("$(first_frame "$clone")"); done
  median=$(printf '%s\n' "${again[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
  echo "$1 ($(git -C "$clone" rev-parse --short HEAD)): first ./demo starfield on a fresh clone $fresh s to the first frame (goal 8 s); a second run, nothing changed, $median s (median of $runs; goal 0.5 s)"
}

echo "first_run: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
measure this HEAD
[ -z "$ref" ] || measure reference "$ref"
echo "first_run: load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
