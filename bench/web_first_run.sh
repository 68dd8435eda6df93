#!/usr/bin/env bash
# The first `./demo web --no-serve` on a fresh clone (the Debian packages
# installed, emscripten's own library cache as the machine has it): seconds
# to a built page, for this commit and, one after the other in the same run,
# for REF (default 8367a39, when ./demo web built the whole native tree, every
# test and benchmark, before the page).
#   bench/web_first_run.sh [REF]
# Without emscripten it says so and exits 77 (./demo bench lists it as skipped).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
ref="${1:-8367a39}"
command -v emcc >/dev/null 2>&1 || { echo "web_first_run: emcc is not installed (./demo web installs it)" >&2; exit 77; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

measure() {  # label commit
  local clone="$tmp/clone-$1" t0 t1
  git clone -q "$repo" "$clone"
  git -C "$clone" checkout -q "$2"
  t0=$(date +%s.%N)
  (cd "$clone" && ./demo web --no-serve >"$tmp/$1.log" 2>&1) || { echo "web_first_run: $1 failed:" >&2; tail -n 20 "$tmp/$1.log" >&2; exit 1; }
  t1=$(date +%s.%N)
  [ -f "$clone/build-web/site/index.html" ] || { echo "web_first_run: $1 built no page" >&2; exit 1; }
  echo "$1 ($(git -C "$clone" rev-parse --short HEAD)): first ./demo web --no-serve on a fresh clone" \
    "$(echo "$t0 $t1" | awk '{ printf "%.1f", $2 - $1 }') s, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  rm -rf "$clone"
}

echo "web_first_run: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
measure this HEAD
measure before "$ref"
