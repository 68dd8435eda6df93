#!/usr/bin/env bash
# ./demo NAME shows the program in the terminal by itself when there is no
# graphical display (neither DISPLAY nor WAYLAND_DISPLAY) and standard output
# is a terminal, and says so in one line; DEMO_DISPLAY always wins, and a
# graphical display or an output that is no terminal keeps the window. Run
# in a private tmux server's 160x50 pane.
#   tests/terminal_pick_test.sh
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
command -v tmux >/dev/null || { echo "terminal_pick_test: tmux is not installed; skipped" >&2; exit 77; }
scratch="$(mktemp -d)"
sock="demo-pick-$$"
t() { tmux -L "$sock" "$@"; }
trap 't kill-server 2>/dev/null || true; rm -rf "$scratch"' EXIT

fail() {
  echo "terminal_pick_test: $*" >&2
  t capture-pane -p >&2 || true
  exit 1
}
# Polls the command for up to $1 seconds.
wait_for() {
  local s="$1"
  shift
  for _ in $(seq $((s * 20))); do "$@" && return 0; sleep 0.05; done
  "$@"
}
alternate_on() { [ "$(t display-message -p '#{alternate_on}')" = 1 ]; }
done_with() { [ -s "$scratch/$1.rc" ]; }
pane_shows_something() { [ -n "$(t capture-pane -p | tr -d ' \n')" ]; }
line='demo: no graphical display; showing starfield in this terminal (DEMO_DISPLAY=window or headless to choose)'

t -f /dev/null new-session -d -x 160 -y 50 "env -u DISPLAY -u WAYLAND_DISPLAY -u DEMO_DISPLAY PS1='$ ' sh"
# Polled as a function: an argument in $(...) would be read once, before the shell had started.
wait_for 10 pane_shows_something || fail "no shell prompt"
run() {  # run NAME COMMAND...: typed into the pane, stderr to NAME.err, exit code to NAME.rc
  local name="$1"
  shift
  t send-keys -l "cd $scratch && $* 2> $name.err; echo \$? > $name.rc"
  t send-keys Enter
}

# No graphical display, a terminal: the picture is drawn here (the alternate
# screen is taken) and Escape ends it; the one line says so.
run picked "$repo/demo" starfield
wait_for 300 alternate_on || fail "./demo starfield did not take the terminal"
t send-keys Escape
wait_for 30 done_with picked || fail "Escape did not end ./demo starfield"
[ "$(cat "$scratch/picked.rc")" = 0 ] || fail "picked: exit code $(cat "$scratch/picked.rc")"
[ "$(grep -cxF "$line" "$scratch/picked.err")" = 1 ] || fail "picked: not the one line: $(cat "$scratch/picked.err")"

# DEMO_DISPLAY wins, whatever it says: headless here, no line.
run headless DEMO_DISPLAY=headless DEMO_KEYS=esc@5 "$repo/demo" starfield
wait_for 60 done_with headless || fail "the headless run did not end"
[ "$(cat "$scratch/headless.rc")" = 0 ] || fail "headless: exit code $(cat "$scratch/headless.rc")"
! grep -q "no graphical display" "$scratch/headless.err" || fail "headless: the terminal was picked over DEMO_DISPLAY"

# A graphical display named (one that is not there), or an output that is
# no terminal: the window is asked for, and says it has no screen.
run named DISPLAY=:4711 "$repo/demo" starfield
run piped "$repo/demo" starfield "> piped.out"
wait_for 60 done_with named || fail "the run with DISPLAY did not end"
wait_for 60 done_with piped || fail "the run with its output in a file did not end"
for name in named piped; do
  [ "$(cat "$scratch/$name.rc")" = 1 ] || fail "$name: exit code $(cat "$scratch/$name.rc"), not the window's 1"
  ! grep -q "no graphical display" "$scratch/$name.err" || fail "$name: the terminal was picked"
  grep -q "starfield: " "$scratch/$name.err" || fail "$name: the window did not say why: $(cat "$scratch/$name.err")"
done
alternate_on && fail "the pane was left on the alternate screen"
echo "terminal_pick_test: 4 cases passed"
