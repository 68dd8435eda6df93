#!/usr/bin/env bash
# The page test (ctest WebPage): builds the page with emscripten
# (platform/display/web/site.sh), installs puppeteer-core into build-web/node,
# and drives Debian's chromium and firefox headless against the native
# programs in BIN_DIR.
#   tests/web/run.sh BIN_DIR
# Without emscripten, chromium, firefox, node or the server's modules it says
# which and is skipped (77); under CI=true that is a failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="$(cd "${1:-$root/build/bin}" && pwd)"
web="$root/build-web"

missing=""
command -v emcc >/dev/null 2>&1 || missing="$missing emcc (Debian package emscripten)"
command -v chromium >/dev/null 2>&1 || missing="$missing chromium (Debian package chromium)"
command -v node >/dev/null 2>&1 || missing="$missing node (Debian package nodejs)"
command -v npm >/dev/null 2>&1 || missing="$missing npm (Debian package npm)"
firefox="$(command -v firefox-esr || command -v firefox || true)"
[ -n "$firefox" ] || missing="$missing firefox-esr (Debian package firefox-esr)"
for m in serve-static finalhandler; do
  [ -d "/usr/share/nodejs/$m" ] || NODE_PATH="${NODE_PATH:-}" node -e "require('$m')" >/dev/null 2>&1 ||
    missing="$missing node-$m (Debian package node-$m)"
done
if [ -n "$missing" ]; then
  echo "web page test: cannot run without:$missing; ./demo test installs them as root or with sudo" >&2
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi

mkdir -p "$web"
echo "web page test: building the page (build-web/site)" >&2
DEMO_JOBS="${DEMO_JOBS:-2}" "$root/platform/display/web/site.sh" "$web/site" >"$web/site-build.log" 2>&1 || {
  cat "$web/site-build.log" >&2
  exit 1
}
# The test's own program of hand-built frames, beside the page's build.
NODE_PATH="${NODE_PATH:-/usr/share/nodejs}" cmake --build "$web/cmake" --target web_frame_probe >>"$web/site-build.log" 2>&1 || {
  cat "$web/site-build.log" >&2
  exit 1
}

mkdir -p "$web/node"
if ! cmp -s "$root/tests/web/package-lock.json" "$web/node/package-lock.json" ||
  [ ! -d "$web/node/node_modules/puppeteer-core" ]; then
  echo "web page test: installing puppeteer-core into build-web/node" >&2
  cp "$root/tests/web/package.json" "$root/tests/web/package-lock.json" "$web/node/"
  (cd "$web/node" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi

out="$web/test-out"
rm -rf "$out"
mkdir -p "$out"
exec node "$root/tests/web/page_test.mjs" --site "$web/site" --bin "$bin" --source "$root" --node "$web/node" \
  --probe "$web/cmake/bin/web_frame_probe" --firefox "$firefox" \
  --out "$out" --chromium "$(command -v chromium)" ${WEB_ONLY:+--only "$WEB_ONLY"}
