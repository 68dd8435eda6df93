#!/usr/bin/env bash
# The terminal display's cost, measured on `starfield` in a 160x50 tmux pane:
#  - CPU seconds per wall second of the program over RUN_SECONDS (default 20),
#    from /proc/<pid>/stat (all threads: utime+stime), after a 2 s warm-up;
#    goal in symbols form: under 3% of one core;
#  - bytes written to the terminal per drawn frame and frames drawn per
#    second, from the display's own DEMO_STATS line.
# One run per form in FORMS (default: symbols 256 sixel kitty; tmux shows
# symbols and 256 colours, and swallows the image forms, whose bytes and
# CPU are still measured). The reference, measured the same way in the same
# run: `starfield` paced in the window display on an Xvfb screen (skipped
# without Xvfb), the same emulated machine with a picture that is cheap to
# show. Usage: bench/terminal_output.sh [bin-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
bin="$(cd "${1:-build/bin}" && pwd)"
prog="$bin/starfield"
run_s="${RUN_SECONDS:-20}"
forms="${FORMS:-symbols 256 sixel kitty}"
[ -x "$prog" ] || { echo "terminal_output: $prog not built" >&2; exit 1; }
command -v tmux >/dev/null || { echo "terminal_output: tmux is not installed (apt-get install tmux)" >&2; exit 77; }

sock="bench-terminal-$$"
work=$(mktemp -d)
xvfb=""
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
tck=$(getconf CLK_TCK)

# CPU seconds per wall second of process $2 over run_s, after 2 s, as "$1 CPU: ...".
measure_cpu() {
  local label="$1" pid="$2" c0 c1 t0 t1
  sleep 2
  c0=$(awk '{print $14 + $15}' "/proc/$pid/stat"); t0=$(date +%s.%N)
  sleep "$run_s"
  c1=$(awk '{print $14 + $15}' "/proc/$pid/stat"); t1=$(date +%s.%N)
  awk -v f="$label" -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v tck="$tck" 'BEGIN {
    w = t1 - t0; u = (c1 - c0) / tck;
    printf "%-8s CPU: %.2f CPU s in %.2f s wall = %.2f%% of one core%s\n", f, u, w, 100 * u / w,
      f == "symbols" ? " (goal < 3%)" : "" }'
}

if command -v Xvfb >/dev/null; then
  n=99
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
  (DISPLAY=":$n" DEMO_DISPLAY=window exec "$prog" >/dev/null 2>&1) &
  pid=$!
  measure_cpu window "$pid"
  echo "window   (reference: the same program paced in a 960x720 window on Xvfb)"
  kill -TERM "$pid"; wait "$pid" || true
  kill "$xvfb" 2>/dev/null || true
  xvfb=""
else
  echo "window   reference skipped: Xvfb is not installed"
fi

for form in $forms; do
  tmux -L "$sock" kill-server 2>/dev/null || true
  tmux -L "$sock" -f /dev/null new-session -d -x 160 -y 50 \
    "DEMO_DISPLAY=terminal DEMO_TERMINAL=$form DEMO_STATS=1 '$prog' 2>'$work/$form.err' & echo \$! >'$work/$form.pid'; wait"
  for _ in $(seq 100); do [ -s "$work/$form.pid" ] && break; sleep 0.05; done
  pid=$(cat "$work/$form.pid")
  measure_cpu "$form" "$pid"
  kill -TERM "$pid"
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  grep -E "^terminal:" "$work/$form.err" | sed "s/^/$(printf '%-8s ' "$form")/" || {
    echo "terminal_output: no statistics for $form:" >&2
    cat "$work/$form.err" >&2
    exit 1
  }
done
