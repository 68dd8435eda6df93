#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz/ (the fuzz preset: clang++, DEMO_FUZZ=ON) and runs
# each for a bounded time on a corpus seeded by the build. Any crash, sanitizer
# report or broken invariant fails the run; the reproducer is left in
# build-fuzz/fuzz-artifacts/.
#   fuzz/run.sh              every target, FUZZ_SECONDS (default 60) each
#   FUZZ_SECONDS=10 fuzz/run.sh settings_fuzz
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-60}"
dir=build-fuzz
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(settings_fuzz cube_files_fuzz)

command -v clang++ >/dev/null || { echo "fuzz/run.sh: clang++ is not installed (apt-get install clang libclang-rt-dev)" >&2; exit 1; }
cmake --preset fuzz >/dev/null  # configures $dir
cmake --build --preset fuzz -j "$(nproc)" --target fuzz_corpus "${targets[@]}"

root="$(pwd)/$dir"  # absolute: a fuzzer may change its working directory
mkdir -p "$root/fuzz-artifacts"
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
for t in "${targets[@]}"; do
  case "$t" in
    settings_fuzz) seeds=settings; max_len=512 ;;
    # Long enough for a whole font (15,872 bytes) and a palette behind it.
    cube_files_fuzz) seeds=cube_files; max_len=17000 ;;
    *) echo "fuzz/run.sh: unknown target '$t'" >&2; exit 2 ;;
  esac
  corpus="$root/fuzz-corpus/$t"
  log="$root/fuzz-artifacts/$t.log"
  mkdir -p "$corpus"
  echo "== $t: ${seconds} s"
  rc=0
  "$root/bin/$t" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$root/fuzz-artifacts/$t-" "$corpus" "$root/fuzz-seeds/$seeds" \
    >"$log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ]; then
    tail -n 60 "$log" >&2
    echo "fuzz/run.sh: $t failed (exit $rc); log and reproducer in $root/fuzz-artifacts/" >&2
    exit 1
  fi
  grep -E '^(Done|stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb))' "$log"
done
echo "fuzz/run.sh: every target ran ${seconds} s without a finding"
