#!/usr/bin/env bash
# ./demo run from a directory of the user's own: the program runs there (a
# relative DEMO_CAPTURE is that directory's), and the cube's title uses the
# shipped "pallette.col" unless that directory holds one of its own as a file
# or DEMO_DOS_DIR names another place.
#   tests/demo_script_test.sh
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# The PLTE of a capture as the 768 DAC values it was made from (v = byte >> 2).
palette_of() {
  local off
  off=$(grep -boa PLTE "$1" | head -n 1 | cut -d: -f1)
  dd if="$1" bs=1 skip=$((off + 4)) count=768 2>/dev/null | od -An -v -tu1 | awk '{ for (i = 1; i <= NF; i++) printf "%d\n", int($i / 4) }'
}
bytes_of() { od -An -v -tu1 "$1" | awk '{ for (i = 1; i <= NF; i++) printf "%d\n", $i % 64 }'; }

# One title frame of `./demo cube` run in $1 (extra environment in $2...).
title_palette() {
  local dir="$1"
  shift
  rm -rf "$dir/out" && mkdir -p "$dir/out"
  (cd "$dir" && env "$@" DEMO_DISPLAY=headless DEMO_KEYS=space@2,esc@700 DEMO_CAPTURE=out \
    DEMO_CAPTURE_FRAMES=500..500 "$repo/demo" cube >/dev/null 2>&1)
  palette_of "$dir/out/000500.png"
}

fail() { echo "demo_script_test: $*" >&2; exit 1; }
shipped="$(bytes_of "$repo/programs/cube/files/pallette.col")"

mkdir -p "$scratch/plain"
[ "$(title_palette "$scratch/plain" DEMO_STATS=0)" = "$shipped" ] || fail "an empty directory does not get the shipped palette"
[ -f "$scratch/plain/out/000500.png" ] || fail "the capture did not land in the user's directory"

mkdir -p "$scratch/own"
head -c 768 /dev/zero | tr '\0' '\005' >"$scratch/own/pallette.col"
[ "$(title_palette "$scratch/own" DEMO_STATS=0)" = "$(bytes_of "$scratch/own/pallette.col")" ] ||
  fail "the user's own pallette.col was not used"

mkdir -p "$scratch/folder/pallette.col"
[ "$(title_palette "$scratch/folder" DEMO_STATS=0)" = "$shipped" ] ||
  fail "a directory named pallette.col kept the shipped palette away"

mkdir -p "$scratch/dosdir/elsewhere"
head -c 768 /dev/zero | tr '\0' '\011' >"$scratch/dosdir/elsewhere/pallette.col"
[ "$(title_palette "$scratch/dosdir" DEMO_DOS_DIR="$scratch/dosdir/elsewhere")" = \
  "$(bytes_of "$scratch/dosdir/elsewhere/pallette.col")" ] || fail "DEMO_DOS_DIR was not honoured"

# ./demo given what a hostile or careless user gives it. Each row: what it
# is, the exit code, a part of the one line on standard error ('' for
# nothing said; the build's progress line aside), then the command and its arguments, run from a scratch directory.
n=4
hostile() {
  local what="$1" code="$2" says="$3" err rc=0
  shift 3
  err="$( (cd "$scratch" && "$@") 2>&1 >/dev/null)" || rc=$?
  err="$(grep -v '^demo: building ' <<<"$err" || true)"  # the build's progress line, off a terminal
  [ "$rc" -eq "$code" ] || fail "$what: exit $rc, not $code ($err)"
  if [ -z "$says" ]; then
    [ -z "$err" ] || fail "$what: said '$err'"
  else
    [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] && [[ "$err" == *"$says"* ]] || fail "$what: said '$err', not '$says'"
  fi
  n=$((n + 1))
}
hostile "two names in one" 2 "demo: 'cube dotsphere' is not a program; programs: cube" "$repo/demo" 'cube dotsphere'
hostile "a name with a space after it" 2 "is not a program" "$repo/demo" 'cube '
hostile "a program given arguments" 2 "starfield: takes no arguments (given '--fast')" \
  env DEMO_DISPLAY=headless DEMO_KEYS=esc@3 "$repo/demo" starfield --fast
hostile "test with a preset it has not" 2 "takes nothing or clang" "$repo/demo" test gcc
# A checkout mounted read-only, in a mount namespace of this test alone: a
# program that is built and current runs; one that would need building is
# one line. (Skipped where no mount namespace can be made.)
# ./demo knows a program is current from Ninja's own lists: a build folder
# made with another generator before Ninja was the default has none.
if [ ! -f "$repo/build/build.ninja" ]; then
  echo "demo_script_test: the read-only checkout is not tried: build/ was not made with Ninja" >&2
elif unshare -m true 2>/dev/null || unshare -rm true 2>/dev/null; then
  ns=(unshare -m)
  unshare -m true 2>/dev/null || ns=(unshare -rm)
  ro() { "${ns[@]}" bash -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && shift && cd "$0" && exec "$@"' \
    "$scratch" "$repo" "$@"; }
  hostile "a built program in a read-only checkout" 0 "" ro env DEMO_DISPLAY=headless DEMO_KEYS=esc@3 "$repo/demo" starfield
  hostile "a build in a read-only checkout" 1 "demo: cannot build everything: $repo/build cannot be written (Read-only file system)" \
    ro "$repo/demo" build
else
  echo "demo_script_test: the read-only checkout is not tried: no mount namespace here" >&2
fi

echo "demo_script_test: $n cases passed"
