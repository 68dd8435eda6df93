#!/usr/bin/env bash
# A program added the way docs/writing-an-effect.md says, one folder and one
# line of programs.list, in a scratch copy of the tree: the build makes it,
# ./demo runs it by name, and the gallery, the page's index and list, the
# capture set and the soak (as a process and in the in-process table) all
# take it up with nothing else changed.
#   bash tests/new_program_test.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/new-program.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
fail=0
check() {  # check WHAT COMMAND...
  local what="$1"
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; fail=1; fi
}

# The tree as it is (tracked and new files, nothing the build made).
tree="$scratch/tree"
mkdir -p "$tree"
(cd "$root" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$tree" 2>/dev/null) || {
  echo "new program test: cannot copy the tree from $root" >&2
  exit 1
}

mkdir -p "$tree/examples/tiny"
cat >"$tree/examples/tiny/tiny.h" <<'CPP'
#pragma once
// tiny: a stripe of colour moving down a mode 13h screen, a line a frame.
namespace tiny {
void Main();
}
CPP
cat >"$tree/examples/tiny/tiny.cpp" <<'CPP'
#include "examples/tiny/tiny.h"

#include "lib/gfx13.h"
#include "platform/pc.h"
#include "platform/ports.h"

namespace tiny {
void Main() {
  gfx13::SetVideoMode(0x13);
  for (int y = 0;; y = (y + 1) % 200) {
    for (int x = 0; x < 320; ++x) {
      gfx13::PutPixel(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint8_t>(32 + x / 20));
    }
    gfx13::WaitRetrace();
    if (pc::In(pc::kKeyboardData) == 1) {
      break;
    }
  }
  gfx13::SetVideoMode(gfx13::SavedMode);
}
}  // namespace tiny
CPP
cat >"$tree/examples/tiny/main.cpp" <<'CPP'
#include "examples/tiny/tiny.h"
#include "lib/demolib.h"
#include "platform/pc.h"

int main(int argc, char** argv) {
  return pc::Run("tiny", argc, argv, [] {
    demolib::Startup({demolib::Unit::Gfx13});
    tiny::Main();
  });
}
CPP
echo 'tiny | examples | demolib | esc@300 | esc@T | esc@60 0..50/5 | - | A stripe moving down. | Escape ends it.' \
  >>"$tree/programs.list"
rm -f "$tree"/docs/*.gif  # the gallery makes them anew

cd "$tree"
check "the list has it" grep -qw tiny <(tools/programs.sh names)
# The gallery builds every program of the list and records each one.
./demo gallery >"$scratch/gallery.log" 2>&1 || { cat "$scratch/gallery.log" >&2; exit 1; }
check "./demo gallery records it" grep -q '^demo: docs/tiny.gif' "$scratch/gallery.log"
check "its recording is a GIF" grep -q '^GIF89a' <(head -c 6 docs/tiny.gif)
for p in $(cd "$root" && tools/programs.sh names); do
  check "the gallery's $p.gif is the committed one, byte for byte" cmp -s "$root/docs/$p.gif" "docs/$p.gif"
done
check "./demo runs it by its name" env DEMO_DISPLAY=headless DEMO_KEYS=esc@5 ./demo tiny
check "./demo refuses a name it is not" bash -c '! ./demo tin 2>/dev/null'

page="$scratch/page"
mkdir -p "$page"
cp platform/display/web/page/* "$page/"
platform/display/web/index.sh "$page"
check "the page's index shows it among ours with its still and its clip" \
  bash -c "sed -n '/class=\"ours\"/,\$p' '$page/index.html' | grep -q '<a href=\"play.html?p=tiny\"><img data-still=\"pictures/tiny-still.gif\" data-clip=\"pictures/tiny.gif\" alt=\"tiny\"'"
check "its still and clip are GIFs" bash -c "head -c 6 '$page/pictures/tiny-still.gif' | grep -q GIF89a && head -c 6 '$page/pictures/tiny.gif' | grep -q GIF89a"
check "the page's list has it" grep -q '"name": "tiny", "folder": "examples", "kind": "example"' "$page/programs.js"
check "its index entry says what it is" grep -q '<p>A stripe moving down.</p>' "$page/index.html"

tools/capture_set.sh build/bin "$scratch/caps"
check "the capture set captures it to its run's end" test -f "$scratch/caps/tiny/000300.png"

cmake --build build -j "$(nproc)" --target soak_test >>"$scratch/gallery.log" 2>&1 || {
  tail -n 30 "$scratch/gallery.log" >&2
  exit 1
}
SOAK_REFRESHES=1000 bash bench/soak.sh build >"$scratch/soak.log" 2>&1 || { cat "$scratch/soak.log" >&2; fail=1; }
check "the soak runs it as a process" grep -q '^soak tiny: exit 0, 10[0-9][0-9] refreshes.*: ok$' "$scratch/soak.log"
check "the soak runs it in-process" grep -q '^tiny: 10[0-9][0-9] refreshes' "$scratch/soak.log"

[ "$fail" -eq 0 ] && echo "new program test: every check passed" || exit 1
