#!/usr/bin/env bash
# Captures every refresh of a scripted headless run of each program into OUT/<program>/,
# so two builds (before and after a change that must not change a picture) can be
# compared with `diff -r`.
#   tools/capture_set.sh BIN_DIR OUT_DIR
set -euo pipefail
bin="${1:?usage: tools/capture_set.sh BIN_DIR OUT_DIR}"
out="${2:?usage: tools/capture_set.sh BIN_DIR OUT_DIR}"
# Keys that take each program through its phases within about a thousand refreshes.
declare -A keys=(
  [cube]="space@2,esc@1000" [dotsphere]="esc@600" [msgfade]="esc@600..800"
  [linefan]="esc@600" [starfield]="esc@600" [credits]="space@600"
)
for p in cube dotsphere msgfade linefan starfield credits; do
  mkdir -p "$out/$p"
  DEMO_DISPLAY=headless DEMO_KEYS="${keys[$p]}" DEMO_CAPTURE="$out/$p" "$bin/$p" >"$out/$p.stdout" 2>"$out/$p.stderr" \
    || echo "$p: exit $?" >>"$out/exit-codes"
done
