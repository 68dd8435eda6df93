#!/usr/bin/env bash
# Start-up to the first shown frame, as a whole-program run: the median over 21
# headless runs of starfield that capture only refresh 0 and stop at once
# (Escape scripted at refresh 0). This includes process start, the machine's
# set-up, the mode set and writing the first frame's PNG.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bin/starfield
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
times=()
for i in $(seq 21); do
  start=$(date +%s%N)
  DEMO_DISPLAY=headless DEMO_KEYS=esc@0 DEMO_CAPTURE="$dir" DEMO_CAPTURE_FRAMES=0..0 "$bin"
  end=$(date +%s%N)
  times+=($(( (end - start) / 1000 )))
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 11p)
echo "starfield start-up to first frame: median ${median} us over 21 runs (goal: under 20000 us)"
