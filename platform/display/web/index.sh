#!/usr/bin/env bash
# Writes into the page's folder OUT (the page's files already there) what
# comes from programs.list: programs.js, the list the play page reads, and
# index.html's lists of programs, the six and ours apart, each with its
# pictures in pictures/.
#   platform/display/web/index.sh OUT
# Pictures: a still and a short clip cut from docs/NAME.gif when the gallery
# has one, else the last refresh its gallery recording keeps, captured from
# the native build in build/bin when it is there.
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
out="${1:?usage: platform/display/web/index.sh OUT}"
[ -f "$out/index.html" ] || { echo "web: $out/index.html is not there to fill in" >&2; exit 1; }
list="$("$root/tools/programs.sh" table)"
json="$("$root/tools/programs.sh" json)"
mkdir -p "$out/pictures"
printf '// Made by index.sh from programs.list: every program, in its order.\nwindow.DEMO_PROGRAMS = %s;\n' "$json" \
  >"$out/programs.js"

html() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g' <<<"$1"; }
six="$(mktemp)" ours="$(mktemp)"
trap 'rm -f "$six" "$ours"' EXIT
while IFS=$'\t' read -r p folder _library _run _ends gallery _keys effect how <&3; do
  # A still, and a short looping clip cut from the gallery's recording that
  # the index plays while the program is on the screen, of at most 24,000
  # bytes (a dozen programs on a desktop's screen stay under 300 KB); without
  # a recording, a refresh from a native build when one is there (nothing is
  # built for it).
  still="" clip=""
  if [ -f "$root/docs/$p.gif" ]; then
    node "$root/platform/display/web/pictures.mjs" "$root/docs/$p.gif" "$out/pictures/$p-still.gif" \
      "$out/pictures/$p.gif" 24000 >/dev/null
    still="pictures/$p-still.gif" clip="pictures/$p.gif"
  elif [ -x "$root/build/bin/$p" ]; then
    # Well into the effect (the cube's past its prompt and title).
    frames="${gallery#* }"
    at="${frames%/*}"
    at="${at#*..}"
    shot="$(mktemp -d)"
    (cd "$shot" && cp "$root/$folder/$p/files/"* . 2>/dev/null || true
      DEMO_DISPLAY=headless DEMO_KEYS="${gallery% *}" DEMO_CAPTURE="$shot" DEMO_CAPTURE_FRAMES="$at..$at" \
        "$root/build/bin/$p" >/dev/null 2>&1 || true)
    if [ -f "$shot/$(printf %06d "$at").png" ]; then
      cp "$shot/$(printf %06d "$at").png" "$out/pictures/$p.png"
      still="pictures/$p.png" clip="pictures/$p.png"
    fi
    rm -rf "$shot"
  fi
  kind=example entries="$ours"
  [ "$folder" = programs ] && kind=six entries="$six"
  cat >>"$entries" <<ENTRY
<li data-kind="$kind"><a href="play.html?p=$p"><img data-still="$still" data-clip="$clip" alt="$p" width="320" height="200"></a>
<div><h2><a href="play.html?p=$p">$p</a></h2>
<p>$(html "$effect")</p>
<p class="keys">$(html "$how")</p>
<a class="play" href="play.html?p=$p">Play</a></div></li>
ENTRY
done 3<<<"$list"
# The six go where the index's programs line is, ours where its examples line is.
for marker in programs examples; do
  grep -qx "<!-- $marker -->" "$out/index.html" || { echo "web: $out/index.html has no <!-- $marker --> line" >&2; exit 1; }
done
sed -i -e "/^<!-- programs -->\$/{r $six" -e 'd}' -e "/^<!-- examples -->\$/{r $ours" -e 'd}' "$out/index.html"
