#!/usr/bin/env bash
# Builds the page into one static folder: the six programs compiled with
# emscripten (build-web/cmake), the page beside them, and a picture of each
# program for the index.
#   platform/display/web/site.sh [OUT_DIR]      (default build-web/site)
# Pictures: a still and a short clip cut from docs/NAME.gif when the gallery
# has one, else one refresh captured from a native build in build/bin when
# one is there; the page needs no native build.
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
out="${1:-$root/build-web/site}"
web="$root/build-web"
programs="cube dotsphere msgfade linefan starfield credits"

if ! command -v emcc >/dev/null 2>&1; then
  echo "web: emcc not found (Debian package emscripten)" >&2
  exit 1
fi
# Debian's emscripten finds its acorn module there.
[ -d /usr/share/nodejs ] && export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"

"$root/platform/display/web/deps.sh" "$web/deps"
deps="$web/deps"
if [ ! -f "$web/cmake/CMakeCache.txt" ]; then
  emcmake cmake -S "$root" -B "$web/cmake" -DCMAKE_BUILD_TYPE=Release -DDEMO_TESTS=OFF -DDEMO_BENCH=OFF -DDEMO_WINDOW=OFF -DDEMO_TERMINAL=OFF \
    -DPNG_LIBRARY="$deps/lib/libpng.a" -DPNG_PNG_INCLUDE_DIR="$deps/include" -DZLIB_LIBRARY="$deps/lib/libz.a" \
    -DZLIB_INCLUDE_DIR="$deps/include" -DGIF_LIBRARY="$deps/lib/libgif.a" -DGIF_INCLUDE_DIR="$deps/include" >/dev/null
fi
cmake --build "$web/cmake" -j "${DEMO_JOBS:-$(nproc)}" 2>&1 | grep -v '^\[' || true
for p in $programs; do
  [ -f "$web/cmake/bin/$p.wasm" ] || { echo "web: $p was not built" >&2; exit 1; }
done

rm -rf "$out"
mkdir -p "$out/bin" "$out/pictures"
cp "$root"/platform/display/web/page/* "$out/"
for p in $programs; do
  cp "$web/cmake/bin/$p.js" "$web/cmake/bin/$p.wasm" "$out/bin/"
  # The index's still and its short looping clip, cut from the gallery's
  # recording; without one, a refresh of a native build that is already
  # there (nothing is built for it).
  still="" clip=""
  if [ -f "$root/docs/$p.gif" ]; then
    node "$root/platform/display/web/pictures.mjs" "$root/docs/$p.gif" "$out/pictures/$p-still.gif" \
      "$out/pictures/$p.gif" "${DEMO_WEB_CLIP_BYTES:-24000}" >/dev/null
    still="pictures/$p-still.gif" clip="pictures/$p.gif"
  elif [ -x "$root/build/bin/$p" ]; then
    # A refresh well into the effect (the cube's past its prompt and title).
    case "$p" in
      cube) keys="space@5,esc@1300"; at=1200 ;;
      credits) keys="space@700"; at=600 ;;
      *) keys="esc@700"; at=600 ;;
    esac
    shot="$(mktemp -d)"
    (cd "$shot" && cp "$root/programs/$p/files/"* . 2>/dev/null || true
      DEMO_DISPLAY=headless DEMO_KEYS="$keys" DEMO_CAPTURE="$shot" DEMO_CAPTURE_FRAMES="$at..$at" \
        "$root/build/bin/$p" >/dev/null 2>&1 || true)
    if [ -f "$shot/$(printf %06d "$at").png" ]; then
      cp "$shot/$(printf %06d "$at").png" "$out/pictures/$p.png"
      still="pictures/$p.png" clip="pictures/$p.png"
    fi
    rm -rf "$shot"
  fi
  sed -i "s|@$p.still@|$still|; s|@$p.clip@|$clip|" "$out/index.html"
done
# The app: its icons, and the service worker told what to keep: the page's
# own files and the stills at once, every program's once one is opened. Its
# version is a digest of everything else, so a new build replaces the old.
node "$root/platform/display/web/pictures.mjs" --icon 192 "$out/icon-192.png"
node "$root/platform/display/web/pictures.mjs" --icon 512 "$out/icon-512.png"
json_list() { local first=1; printf '['; for x in "$@"; do [ $first = 1 ] || printf ', '; printf "'%s'" "$x"; first=0; done; printf ']'; }
shell=(./)
for f in index.html play.html demo.js demo.css programs.js manifest.webmanifest icon-192.png icon-512.png; do
  [ -f "$out/$f" ] && shell+=("$f")
done
for f in "$out"/pictures/*-still.gif "$out"/pictures/*.png; do
  [ -f "$f" ] && shell+=("pictures/$(basename "$f")")
done
# shellcheck disable=SC2086
version="$(cd "$out" && find . -type f ! -name sw.js | sort | xargs sha256sum | sha256sum | cut -c1-16)"
sed -i -e "s|@version@|$version|" -e "s|@programs@|$(json_list $programs)|" -e "s|@shell@|$(json_list "${shell[@]}")|" \
  "$out/sw.js"
# What the server sends compressed when the browser takes gzip (the same
# bytes, so the figures of the page's weight are what goes over the wire).
find "$out" -type f \( -name '*.html' -o -name '*.js' -o -name '*.css' -o -name '*.wasm' -o -name '*.json' \
  -o -name '*.webmanifest' \) -exec gzip -9 -k -n {} +
echo "web: built $out" >&2
