#!/usr/bin/env bash
# The cube flat out against the memory bound, in one run: cube_bench's
# BM_CubeFrame (a whole frame of the render loop: project, clear, fill, copy)
# beside BM_ClearAndCopyOnly (clearing and copying the 64,000 bytes alone, in
# C), REPS repetitions each (default 9, interleaved by the benchmark library);
# the figures are the medians of frames per second and their ratio. Goal: the
# cube at 30% of the bound or more.
# Usage: bench/cube_flat_out.sh [bin-dir]   (default build/bin)
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${1:-build/bin}"
reps="${REPS:-9}"
[ -x "$bin/cube_bench" ] || { echo "cube_flat_out: $bin/cube_bench not built" >&2; exit 1; }
"$bin/cube_bench" --benchmark_filter='BM_CubeFrame|BM_ClearAndCopyOnly' --benchmark_repetitions="$reps" \
  --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2 --benchmark_format=csv 2>/dev/null |
  awk -F, '/_median"/ { split($1, a, "\""); name = a[2]; sub(/_median$/, "", name); fps[name] = 1e9 / $3 }
    END {
      c = fps["BM_CubeFrame"]; b = fps["BM_ClearAndCopyOnly"];
      printf "cube flat out: %.0f frames/s = %.1f%% of clearing and copying 64,000 bytes (%.0f/s); medians of '"$reps"' (goal: 30%% or more)\n", c, 100 * c / b, b }'
