#!/usr/bin/env bash
# The README's picture of a program in a terminal: runs PROGRAM (default
# cube) with the terminal display in a 160x50 tmux pane, sends it KEYS (tmux
# send-keys names; default Space, past the cube's prompt), waits WAIT seconds
# (default 11: the cube's title has scrolled by and it spins), reads the pane
# back with capture-pane and draws it with build/bin/pane_png, 6x12 pixels a
# cell. Usage: tools/terminal_picture.sh [OUT.png]   (default docs/terminal-cube.png)
set -euo pipefail
cd "$(dirname "$0")/.."
prog="${PROGRAM:-cube}"
out="${1:-docs/terminal-$prog.png}"
bin="$(pwd)/build/bin"
{ [ -x "$bin/$prog" ] && [ -x "$bin/pane_png" ]; } || { echo "terminal_picture: build first (./demo build)" >&2; exit 1; }
sock="picture-$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null || true' EXIT
tmux -L "$sock" -f /dev/null new-session -d -x 160 -y 50 \
  "cd '$(pwd)/programs/$prog/files' 2>/dev/null || true; DEMO_DISPLAY=terminal DEMO_TERMINAL=symbols '$bin/$prog'; sleep 5"
sleep 1
for k in ${KEYS:-Space}; do tmux -L "$sock" send-keys "$k"; sleep 0.3; done
sleep "${WAIT:-11}"
tmux -L "$sock" capture-pane -e -p | "$bin/pane_png" 160 50 6 12 "$out"
tmux -L "$sock" send-keys Escape
echo "terminal_picture: wrote $out"
