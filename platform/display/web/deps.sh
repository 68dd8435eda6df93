#!/usr/bin/env bash
# zlib, libpng and giflib for WebAssembly, so that the page writes the same
# PNG and GIF files as the native build: the Debian source packages of the
# versions the native build links (fetched with apt-get source through a
# private package list, so the machine's apt setup is left as it is), built
# with emcc into static libraries.
#   platform/display/web/deps.sh OUT_DIR    -> OUT_DIR/include, OUT_DIR/lib
set -euo pipefail
out="$(mkdir -p "$1" && cd "$1" && pwd)"
[ -f "$out/lib/libpng.a" ] && [ -f "$out/lib/libgif.a" ] && [ -f "$out/lib/libz.a" ] && exit 0

src="$out/src"
mkdir -p "$src/lists/partial" "$out/include" "$out/lib"
suite="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"
echo "deb-src http://deb.debian.org/debian $suite main" >"$src/sources.list"
apt_opts=(-o "Dir::Etc::SourceList=$src/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$src/lists" -o Debug::NoLocking=1 -o APT::Sandbox::User="$(id -un)")
echo "web deps: fetching the zlib, libpng1.6 and giflib sources from Debian" >&2
apt-get "${apt_opts[@]}" update -qq >/dev/null
(cd "$src" && apt-get "${apt_opts[@]}" source --download-only -qq zlib libpng1.6 giflib >/dev/null)

unpack() {  # unpack PATTERN DIR: the upstream tarball, without Debian's packaging
  rm -rf "${src:?}/$2"
  mkdir -p "$src/$2"
  tar xf "$(ls "$src"/$1)" -C "$src/$2" --strip-components=1
}
build_lib() {  # build_lib NAME DIR FILES...: libNAME.a from DIR's C files, compiled side by side
  local name="$1" dir="$2"
  shift 2
  local objs=() pids=() pid
  for f in "$@"; do
    emcc -O2 -c "$dir/$f" -o "$dir/${f%.c}.o" -I"$dir" -I"$out/include" -DPNG_ARM_NEON_OPT=0 -DPNG_INTEL_SSE_OPT=0 \
      -DHAVE_UNISTD_H &
    pids+=($!)
    objs+=("$dir/${f%.c}.o")
  done
  for pid in "${pids[@]}"; do
    wait "$pid" || { echo "web deps: compiling lib$name failed" >&2; exit 1; }
  done
  rm -f "$out/lib/lib$name.a"
  emar rcs "$out/lib/lib$name.a" "${objs[@]}"
}

unpack "zlib_*.orig.tar.*" zlib
build_lib z "$src/zlib" adler32.c compress.c crc32.c deflate.c gzclose.c gzlib.c gzread.c gzwrite.c infback.c \
  inffast.c inflate.c inftrees.c trees.c uncompr.c zutil.c
cp "$src/zlib/zlib.h" "$src/zlib/zconf.h" "$out/include/"

unpack "libpng1.6_*.orig.tar.*" png
cp "$src/png/scripts/pnglibconf.h.prebuilt" "$src/png/pnglibconf.h"
build_lib png "$src/png" png.c pngerror.c pngget.c pngmem.c pngpread.c pngread.c pngrio.c pngrtran.c pngrutil.c \
  pngset.c pngtrans.c pngwio.c pngwrite.c pngwtran.c pngwutil.c
cp "$src/png/png.h" "$src/png/pngconf.h" "$src/png/pnglibconf.h" "$out/include/"

unpack "giflib_*.orig.tar.*" gif
build_lib gif "$src/gif" dgif_lib.c egif_lib.c gifalloc.c gif_err.c gif_font.c gif_hash.c openbsd-reallocarray.c
cp "$src/gif/gif_lib.h" "$out/include/"
echo "web deps: built $out/lib/libz.a libpng.a libgif.a" >&2
