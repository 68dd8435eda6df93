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

echo "demo_script_test: 4 cases passed"
