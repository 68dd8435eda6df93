#!/usr/bin/env bash
# The page's figures (README, speed table): wasm + js gzipped per program; the
# bytes the index sends before a choice, beside the index of the commit
# WEB_BEFORE (default 8367a39, before the index's stills and clips; its
# pictures were the gallery's GIFs); and in headless Chromium the presented
# rate over 20 s of real time, the main thread's busy share and the whole
# browser's CPU for each program (bench/web_page.mjs), and beside starfield a
# reference page that only shows a picture. WEB_SECONDS and WEB_PROGRAMS (a
# comma list) narrow it. Builds the page first; without emscripten, chromium
# or node it says which on standard error and exits 77 (./demo bench lists it
# as skipped).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
for c in emcc chromium node npm; do
  command -v "$c" >/dev/null 2>&1 || { echo "web_page: $c is not installed (./demo web installs it)" >&2; exit 77; }
done
"$root/platform/display/web/site.sh" "$root/build-web/site" >/dev/null 2>&1
node_dir="$root/build-web/node"
if [ ! -d "$node_dir/node_modules/puppeteer-core" ]; then
  mkdir -p "$node_dir" && cp "$root/tests/web/package.json" "$root/tests/web/package-lock.json" "$node_dir/"
  (cd "$node_dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
echo "| program | wasm gzipped | js gzipped | total |"
echo "|---|---|---|---|"
programs="$("$root/tools/programs.sh" names)"
for p in $programs; do
  w=$(gzip -9c "$root/build-web/site/bin/$p.wasm" | wc -c)
  j=$(gzip -9c "$root/build-web/site/bin/$p.js" | wc -c)
  echo "| $p | $((w / 1024)) KiB | $((j / 1024)) KiB | $(((w + j) / 1024)) KiB |"
done
# The index before: that commit's page files with the gallery's GIFs as its pictures, as its build made it.
before="${WEB_BEFORE:-8367a39}"
old="$(mktemp -d)"
trap 'rm -rf "$old"' EXIT
git -C "$root" archive "$before" platform/display/web/page docs | tar x -C "$old"
mkdir -p "$old/index/pictures"
cp "$old"/platform/display/web/page/* "$old/index/"
for g in "$old"/docs/*.gif; do
  p="$(basename "$g" .gif)"
  cp "$g" "$old/index/pictures/"
  sed -i "s|@$p.picture@|pictures/$p.gif|" "$old/index/index.html"
done
echo
echo "index before a choice: $before's beside this one"
node "$root/bench/web_page.mjs" --index "$old/index,$root/build-web/site" --node "$node_dir" --chromium "$(command -v chromium)" |
  sed "s|$old/index|$before|; s|$root/build-web/site|now|"
echo
node "$root/bench/web_page.mjs" --site "$root/build-web/site" --node "$node_dir" --chromium "$(command -v chromium)" \
  --seconds "${WEB_SECONDS:-20}" --programs "${WEB_PROGRAMS:-$(echo $programs | tr ' ' ,)}"
