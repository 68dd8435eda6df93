#!/usr/bin/env bash
# Runs every command of the README's sh blocks as written, each in a scratch
# directory that stands for the repository's root (demo and build/ linked in),
# and fails on the first that does not exit 0. `./demo NAME` without
# DEMO_DISPLAY opens a window: it runs under an Xvfb of its own until its
# window shows, then gets Escape. `./demo test` is what CI itself runs, and is
# not run again from inside the tests; `./demo web` is the WebPage test's.
#   tests/readme_examples.sh BUILD_DIR
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?usage: tests/readme_examples.sh BUILD_DIR}"
scratch="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# The commands: lines of ```sh blocks, without comments.
mapfile -t commands < <(awk '/^```sh$/ { on = 1; next } /^```/ { on = 0 } on' "$repo/README.md" |
  sed -e 's/[[:space:]]*#.*$//' -e '/^[[:space:]]*$/d')
[ "${#commands[@]}" -gt 0 ] || { echo "readme: no sh blocks in README.md" >&2; exit 1; }

start_x() {
  command -v Xvfb >/dev/null && command -v xdotool >/dev/null || return 1
  local n
  for n in $(seq 300 399); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
    export DISPLAY=":$n"
    return 0
  done
  return 1
}

ran=0
n=0
for cmd in "${commands[@]}"; do
  n=$((n + 1))
  dir="$scratch/run$n"
  mkdir -p "$dir"
  ln -s "$repo/demo" "$dir/demo"
  ln -s "$build" "$dir/build"
  if [[ "$cmd" == "./demo test"* ]]; then
    echo "readme: not run here (CI runs it): $cmd"
    continue
  fi
  if [[ "$cmd" == "./demo web"* ]]; then
    echo "readme: not run here (the WebPage test builds and serves the page): $cmd"
    continue
  fi
  if [[ "$cmd" == ./demo\ * && "$cmd" != *DEMO_DISPLAY=headless* ]]; then
    # A window: it must appear, and Escape ends the program with 0.
    if [ -z "$xvfb_pid" ] && ! start_x; then
      echo "readme: needs Xvfb and xdotool for: $cmd (apt-get install xvfb xdotool)" >&2
      exit 77
    fi
    name="$(echo "$cmd" | awk '{ print $2 }')"
    (cd "$dir" && unset WAYLAND_DISPLAY SDL_VIDEODRIVER && exec bash -c "$cmd") </dev/null >"$dir/log" 2>&1 &
    pid=$!
    if ! win="$(timeout 60 xdotool search --sync --onlyvisible --name "^$name\$" | head -n 1)" || [ -z "$win" ]; then
      kill "$pid" 2>/dev/null || true
      echo "readme: no window for: $cmd" >&2
      cat "$dir/log" >&2
      exit 1
    fi
    sleep 0.5
    xdotool windowfocus --sync "$win" keydown Escape sleep 0.3 keyup Escape 2>/dev/null || true
    rc=0
    timeout 30 tail --pid="$pid" -f /dev/null || { kill "$pid"; rc=124; }
    wait "$pid" || rc=$?
  else
    rc=0
    (cd "$dir" && timeout 120 bash -c "$cmd") </dev/null >"$dir/log" 2>&1 || rc=$?
  fi
  if [ "$rc" -ne 0 ]; then
    echo "readme: exit $rc from: $cmd" >&2
    tail -n 5 "$dir/log" >&2
    exit 1
  fi
  echo "readme: ok: $cmd"
  ran=$((ran + 1))
done
echo "readme: $ran commands ran as written"
