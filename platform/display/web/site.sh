#!/usr/bin/env bash
# Builds the page into one static folder: every program of programs.list
# compiled with emscripten (build-web/cmake), the page beside them, and the
# index and the list the page reads (index.sh).
#   platform/display/web/site.sh [OUT_DIR]      (default build-web/site)
# The page needs no native build (index.sh uses one only when it is there).
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
out="${1:-$root/build-web/site}"
web="$root/build-web"
programs="$("$root/tools/programs.sh" names)"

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
# Its progress lines are left out; a failed build stops here, so that no
# program of an older build is taken for this one.
status=0
cmake --build "$web/cmake" -j "${DEMO_JOBS:-$(nproc)}" >"$web/build.log" 2>&1 || status=$?
grep -v '^\[' "$web/build.log" || true
if [ "$status" -ne 0 ]; then
  echo "web: the build failed (exit $status); the whole log is $web/build.log" >&2
  exit 1
fi
for p in $programs; do
  [ -f "$web/cmake/bin/$p.wasm" ] || { echo "web: $p was not built" >&2; exit 1; }
done

rm -rf "$out"
mkdir -p "$out/bin"
cp "$root"/platform/display/web/page/* "$out/"
for p in $programs; do
  cp "$web/cmake/bin/$p.js" "$web/cmake/bin/$p.wasm" "$out/bin/"
done
"$root/platform/display/web/index.sh" "$out"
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
