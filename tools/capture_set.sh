#!/usr/bin/env bash
# Captures every refresh of a scripted headless run of each program of
# programs.list (its "run" keys, through all its phases in about a thousand
# refreshes) into OUT/<program>/, so two builds (before and after a change that
# must not change a picture) can be compared with `diff -r`.
#   tools/capture_set.sh BIN_DIR OUT_DIR
set -euo pipefail
bin="${1:?usage: tools/capture_set.sh BIN_DIR OUT_DIR}"
out="${2:?usage: tools/capture_set.sh BIN_DIR OUT_DIR}"
runs="$("$(dirname "$0")/programs.sh" runs)"
while read -r p keys <&3; do
  # A build from before a program was added has none: said, and the others go on.
  [ -x "$bin/$p" ] || { echo "capture_set: $bin/$p is not built; skipped" >&2; continue; }
  mkdir -p "$out/$p"
  DEMO_DISPLAY=headless DEMO_KEYS="$keys" DEMO_CAPTURE="$out/$p" "$bin/$p" >"$out/$p.stdout" 2>"$out/$p.stderr" \
    || echo "$p: exit $?" >>"$out/exit-codes"
done 3<<<"$runs"
