#!/usr/bin/env bash
# Builds the page into one static folder: every program of programs.list
# compiled with emscripten (build-web/cmake), the page beside them, and the
# index and the list the page reads (index.sh).
#   platform/display/web/site.sh [OUT_DIR]      (default build-web/site)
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
echo "web: built $out" >&2
