#!/usr/bin/env bash
# Start-up to exit, headless: a whole run of starfield for 5 refreshes (Escape
# scripted at refresh 5; process start, the machine's set-up, the mode sets,
# the loop, text mode and exit), beside an empty process (/bin/true) in the
# same run, each RUNS times (default 41) in turns; the figures are medians of
# the wall time from fork to exit. Goal: within 2.5 ms of the empty process.
# Usage: bench/startup_time.sh [bin-dir]   (default build/bin)
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${1:-build/bin}"
runs="${RUNS:-41}"
[ -x "$bin/starfield" ] || { echo "startup_time: $bin/starfield not built" >&2; exit 1; }
prog=() empty=()
us() { local s e; s=$(date +%s%N); "$@" >/dev/null; e=$(date +%s%N); echo $(((e - s) / 1000)); }
for _ in $(seq "$runs"); do
  prog+=("$(DEMO_DISPLAY=headless DEMO_KEYS=esc@5 us "$bin/starfield")")
  empty+=("$(us /bin/true)")
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$(((runs + 1) / 2))p"; }
p=$(median "${prog[@]}") e=$(median "${empty[@]}")
echo "start-up to exit, headless, 5 refreshes: starfield ${p} us, an empty process (/bin/true) ${e} us:" \
  "$((p - e)) us more (goal: under 2500; medians of $runs runs each, in turns)"
