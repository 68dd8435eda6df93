#!/usr/bin/env bash
# The terminal display's cost, for every program of programs.list and every
# form, each beside the same program paced in a window in the same run:
#  - CPU seconds per wall second of the program over RUN_SECONDS (default 10),
#    from /proc/<pid>/stat (all threads: utime+stime), after a warm-up that
#    brings it to its main loop (the cube past its prompt and its title);
#  - frames drawn a second, bytes written a drawn frame and a second, from
#    the display's own DEMO_STATS line.
# Each program runs with the keys programs.list gives it (its ending key far
# beyond the run) in a tmux pane of SIZE (default 160x50). The reference is
# the same program paced in the window display on an Xvfb screen (960x720),
# measured the same way just before its terminal runs (skipped without Xvfb).
# tmux shows the symbols and 256 colours, and swallows the image forms,
# whose bytes and CPU are still measured. BEFORE=DIR measures each form again
# with the binaries in DIR (the code before a change), right after the new.
# Usage: [PROGRAMS="cube starfield"] [FORMS="symbols kitty"] [SIZE=200x60]
#        [RUN_SECONDS=10] [BEFORE=dir] bench/terminal_output.sh [bin-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
bin="$(cd "${1:-build/bin}" && pwd)"
run_s="${RUN_SECONDS:-10}"
forms="${FORMS:-symbols 256 sixel kitty}"
programs="${PROGRAMS:-$(tools/programs.sh names)}"
size="${SIZE:-160x50}"
cols="${size%x*}" rows="${size#*x}"
before="${BEFORE:-}"
[[ "$cols" =~ ^[0-9]+$ && "$rows" =~ ^[0-9]+$ ]] || { echo "terminal_output: SIZE='$size' is not COLSxROWS" >&2; exit 2; }
[[ "$run_s" =~ ^[1-9][0-9]*$ ]] || { echo "terminal_output: RUN_SECONDS='$run_s' is not a number" >&2; exit 2; }
[ -z "$before" ] || before="$(cd "$before" && pwd)"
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

# The keys of a program's run that goes on for ever, and how long it takes
# to reach its main loop.
keys_of() { tools/programs.sh ends 9999999 | awk -v p="$1" '$1 == p { print $2 }'; }
warmup_of() { case "$1" in cube) echo 12 ;; *) echo 3 ;; esac; }

# CPU share of process $1 over run_s after $2 seconds: "PERCENT".
measure_cpu() {
  local pid="$1" c0 c1 t0 t1
  sleep "$2"
  c0=$(awk '{print $14 + $15}' "/proc/$pid/stat"); t0=$(date +%s.%N)
  sleep "$run_s"
  c1=$(awk '{print $14 + $15}' "/proc/$pid/stat"); t1=$(date +%s.%N)
  awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v tck="$tck" 'BEGIN { printf "%.2f", 100 * (c1 - c0) / tck / (t1 - t0) }'
}

if command -v Xvfb >/dev/null; then
  n=99
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
fi

echo "program   form     size     CPU     drawn/s  bytes/frame  bytes/s     | window CPU (reference)"
for prog in $programs; do
  [ -x "$bin/$prog" ] || { echo "terminal_output: $bin/$prog not built" >&2; exit 1; }
  keys="$(keys_of "$prog")"
  warm="$(warmup_of "$prog")"
  window="skipped (no Xvfb)"
  if [ -n "$xvfb" ]; then
    (DISPLAY=":$n" DEMO_DISPLAY=window DEMO_KEYS="$keys" exec "$bin/$prog" >/dev/null 2>&1) &
    pid=$!
    window="$(measure_cpu "$pid" "$warm")%"
    kill -TERM "$pid"
    wait "$pid" 2>/dev/null || true
  fi
  for form in $forms; do
    for dir in "$bin" ${before:+"$before"}; do
      label="$form"
      [ "$dir" = "$bin" ] || label="$form(before)"
      # A program the code before did not have has no figure before.
      [ -x "$dir/$prog" ] || { printf '%-9s %-15s %-8s (not in %s)\n' "$prog" "$label" "$size" "$dir"; continue; }
      tmux -L "$sock" kill-server 2>/dev/null || true
      rm -f "$work/pid" "$work/err"
      tmux -L "$sock" -f /dev/null new-session -d -x "$cols" -y "$rows" \
        "DEMO_DISPLAY=terminal DEMO_TERMINAL=$form DEMO_STATS=1 DEMO_KEYS='$keys' '$dir/$prog' 2>'$work/err' & echo \$! >'$work/pid'; wait"
      for _ in $(seq 100); do [ -s "$work/pid" ] && break; sleep 0.05; done
      pid=$(cat "$work/pid")
      cpu="$(measure_cpu "$pid" "$warm")"
      kill -TERM "$pid"
      for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
      line="$(grep -E "^terminal:" "$work/err" || true)"
      [ -n "$line" ] || { echo "terminal_output: no statistics for $prog $label:" >&2; cat "$work/err" >&2; exit 1; }
      # "...; N frames in, N drawn (R/s), N bytes written (B a drawn frame)..."
      rate="$(sed -E 's/.* drawn \(([0-9.]+)\/s\).*/\1/' <<<"$line")"
      per="$(sed -E 's/.*bytes written \(([0-9]+) a drawn frame\).*/\1/' <<<"$line")"
      awk -v p="$prog" -v f="$label" -v s="$size" -v c="$cpu" -v r="$rate" -v b="$per" -v w="$window" 'BEGIN {
        printf "%-9s %-15s %-8s %5.2f%%  %7.2f  %11d  %10.0f  | %s\n", p, f, s, c, r, b, r * b, w }'
    done
  done
done
