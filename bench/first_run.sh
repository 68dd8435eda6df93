#!/usr/bin/env bash
# The first contact: seconds from `./demo starfield` on a fresh clone (the
# Debian packages already installed) to its first frame, and again with
# nothing changed. The run is headless and ends right after refresh 0 is
# captured, so the time is the build plus the start to the first frame.
#   bench/first_run.sh [RUNS]   (median of RUNS second runs, default 5)
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-5}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
git clone -q "$repo" "$tmp/clone"
mkdir "$tmp/frames"
first_frame() {
  local t0 t1
  t0=$(date +%s.%N)
  (cd "$tmp" && DEMO_DISPLAY=headless DEMO_KEYS=esc@1 DEMO_CAPTURE=frames DEMO_CAPTURE_FRAMES=0..0 \
    clone/demo starfield >/dev/null 2>&1)
  t1=$(date +%s.%N)
  [ -f "$tmp/frames/000000.png" ] || { echo "first_run: no first frame" >&2; exit 1; }
  rm -f "$tmp/frames/000000.png"
  echo "$t0 $t1" | awk '{ printf "%.3f\n", $2 - $1 }'
}
fresh=$(first_frame)
again=()
for _ in $(seq "$runs"); do again+=("$(first_frame)"); done
median=$(printf '%s\n' "${again[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
echo "first ./demo starfield on a fresh clone: $fresh s to the first frame (goal 8 s), on $(nproc) cores"
echo "second run, nothing changed: $median s to the first frame (median of $runs; goal 0.5 s)"
