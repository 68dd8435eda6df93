#!/usr/bin/env bash
# Soak: every program headless for SOAK_REFRESHES (default 1,000,000, about
# four emulated hours) at DEMO_SPEED=paced with virtual time.
#  1. As a whole process: exit code 0 at the scripted Escape (any key for
#     credits), with the peak resident memory (VmRSS from /proc, sampled every
#     50 ms) of the first and of the last tenth of the run's wall time.
#  2. In-process (tests/soak_test.cpp, Soak.*): resident memory of the first and
#     last tenth by refresh number, and the DOS time of day against the emulated
#     clock every 100 refreshes, starting at 23:30:00 so the run crosses midnight.
# Any failure fails the script.
# Usage: bash bench/soak.sh [build-dir]   (default build; ./demo soak). Left
# non-executable so that ./demo bench, which runs every executable bench/*.sh, skips it.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
n="${SOAK_REFRESHES:-1000000}"
bin="$build/bin"
[[ "$n" =~ ^[1-9][0-9]*$ ]] || { echo "soak: SOAK_REFRESHES='$n' is not a number of refreshes" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

# Every program of programs.list, ended at refresh n by the keys the list gives it.
ends="$(tools/programs.sh ends "$n")"
while read -r p keys <&3; do
  [ -x "$bin/$p" ] || { echo "soak: $bin/$p not built" >&2; exit 1; }
  mkdir -p "$work/$p"
  start=$(date +%s.%N)
  (cd "$work/$p" && DEMO_DISPLAY=headless DEMO_SPEED=paced DEMO_STATS=1 DEMO_KEYS="$keys" \
    exec "$OLDPWD/$bin/$p" >/dev/null 2>"$work/$p.err") &
  pid=$!
  : >"$work/$p.rss"
  while kill -0 "$pid" 2>/dev/null; do
    t=$(date +%s.%N)
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$rss" ] && echo "$t $rss" >>"$work/$p.rss"
    sleep 0.05
  done
  rc=0
  wait "$pid" || rc=$?
  end=$(date +%s.%N)
  refreshes=$(sed -n 's/.*refreshes: \([0-9]*\) in.*/\1/p' "$work/$p.err")
  read -r first last < <(awk -v s="$start" -v e="$end" '{
      f = ($1 - s) / (e - s);
      if (f <= 0.1 && $2 > a) a = $2;
      if (f >= 0.9 && $2 > b) b = $2 }
    END { print (a ? a : "-"), (b ? b : "-") }' "$work/$p.rss")
  wall=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", e - s }')
  verdict=ok
  if [ "$rc" -ne 0 ] || [ "${refreshes:-0}" -lt "$n" ]; then verdict=FAILED; fail=1; fi
  if [ "$first" != - ] && [ "$last" != - ] && [ "$last" -gt $((first + 256)) ]; then verdict="FAILED (memory grew)"; fail=1; fi
  echo "soak $p: exit $rc, $refreshes refreshes in ${wall} s wall, VmRSS peak first tenth ${first} KiB, last tenth ${last} KiB: $verdict"
  [ "$rc" -eq 0 ] || sed 's/^/  /' "$work/$p.err" >&2
done 3<<<"$ends"

echo "soak in-process (tests/soak_test.cpp, Soak.*, $n refreshes):"
rc=0
DEMO_SOAK_REFRESHES="$n" "$bin/soak_test" --gtest_filter='EveryProgram/Soak.*' --gtest_brief=1 >"$work/inproc.log" 2>&1 || rc=$?
grep -E "refreshes, resident|FAILED|Failure|Expected|Which is|resident KiB" "$work/inproc.log" || true
[ "$rc" -eq 0 ] || fail=1
[ "$fail" -eq 0 ] && echo "soak: every program passed" || { echo "soak: FAILED" >&2; exit 1; }
