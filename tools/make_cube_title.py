#!/usr/bin/python3
"""Builds the cube's title files, programs/cube/files/rock.fnt and programs/cube/files/pallette.col.

rock.fnt     15,872 bytes: 62 glyphs for the characters 32 (space) to 93 (']'), 256 bytes each.
             A glyph is 16x16 palette indices stored column by column: column c (0..15, left to
             right) is the 16 bytes from c * 16, top row first. 0 is the black background.
pallette.col 768 bytes: 256 DAC entries in index order, red, green, blue, each 0..63.

The letters are DejaVu Sans Bold (fonts-dejavu-core; Bitstream Vera / DejaVu license, see
programs/cube/files/LICENSE), rasterised at four times the size and reduced to 16x16 by
coverage, then cut as stone: a sandstone ramp from the top of the capitals to the baseline
(indices 1..12), a lit top edge (13), a dark edge below and on the right (14) and a
drop shadow one pixel down and right on the background (15). Entries 16..255 are black.

Needs Debian's python3-pil and fonts-dejavu-core:
  sudo apt-get install python3-pil fonts-dejavu-core
Usage (from the repository root):
  tools/make_cube_title.py                  # rewrites both files
  tools/make_cube_title.py --sheet out.png  # also draws the 62 glyphs, enlarged, in their palette
"""

import argparse
import os
import sys

from PIL import Image, ImageDraw, ImageFont

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT_DIR = os.path.join(REPO, "programs", "cube", "files")
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

FIRST, COUNT, SIZE = 32, 62, 16
SCALE = 4  # supersampling factor
THRESHOLD = 38  # per cent of a pixel covered that makes it part of the letter
RAMP = list(range(1, 13))  # body, top to bottom
LIT, DARK, SHADOW = 13, 14, 15


def ramp_colour(i, n):
    """Sandstone: pale and warm at the top of the letter, deep brown at the baseline."""
    t = i / (n - 1)
    top, bottom = (62, 54, 38), (26, 15, 6)
    return tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))


def palette():
    entries = [(0, 0, 0)] * 256
    for k, index in enumerate(RAMP):
        entries[index] = ramp_colour(k, len(RAMP))
    entries[LIT] = (63, 60, 50)
    entries[DARK] = (16, 9, 4)
    entries[SHADOW] = (6, 5, 5)
    return bytes(v for rgb in entries for v in rgb)


def coverage(font, ch, cap_top, baseline):
    """The glyph as 16 rows of 16 booleans, centred across, standing on the common baseline."""
    big = SIZE * SCALE
    img = Image.new("L", (big, big), 0)
    draw = ImageDraw.Draw(img)
    left, _, right, _ = draw.textbbox((0, 0), ch, font=font, anchor="ls")
    x = (big - (right - left)) // 2 - left
    draw.text((x, baseline * SCALE), ch, fill=255, font=font, anchor="ls")
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            total = 0
            for dy in range(SCALE):
                for dx in range(SCALE):
                    total += img.getpixel((x * SCALE + dx, y * SCALE + dy))
            row.append(total * 100 >= 255 * SCALE * SCALE * THRESHOLD)
        rows.append(row)
    return rows


def shade(on, cap_top, baseline):
    """Palette indices for one glyph's 16x16 pixels (row-major)."""
    def at(x, y):
        return 0 <= x < SIZE and 0 <= y < SIZE and on[y][x]

    out = [[0] * SIZE for _ in range(SIZE)]
    span = max(1, baseline - cap_top)
    for y in range(SIZE):
        for x in range(SIZE):
            if on[y][x]:
                if not at(x, y - 1):
                    out[y][x] = LIT
                elif not at(x + 1, y) or not at(x, y + 1):
                    out[y][x] = DARK
                else:
                    k = (y - cap_top) * len(RAMP) // span
                    out[y][x] = RAMP[min(len(RAMP) - 1, max(0, k))]
            elif at(x - 1, y - 1):
                out[y][x] = SHADOW
    return out


def font_file():
    font = ImageFont.truetype(FONT, 15 * SCALE)
    # Capitals from row 1 to the baseline under row 13: room below for the shadow and the
    # descender of ',' and ';', above for the ascent of '[' and '$'.
    cap_top, baseline = 1, 14
    data = bytearray()
    glyphs = []
    for code in range(FIRST, FIRST + COUNT):
        g = shade(coverage(font, chr(code), cap_top, baseline), cap_top, baseline)
        glyphs.append(g)
        for c in range(SIZE):
            for r in range(SIZE):
                data.append(g[r][c])
    return bytes(data), glyphs


def sheet(path, glyphs, pal):
    zoom, per_row = 6, 16
    rows = (len(glyphs) + per_row - 1) // per_row
    img = Image.new("P", (per_row * (SIZE + 1) * zoom, rows * (SIZE + 1) * zoom), 0)
    img.putpalette([(v << 2) | (v >> 4) for v in pal])
    for n, g in enumerate(glyphs):
        ox, oy = (n % per_row) * (SIZE + 1) * zoom, (n // per_row) * (SIZE + 1) * zoom
        for y in range(SIZE):
            for x in range(SIZE):
                if g[y][x]:
                    img.paste(g[y][x], (ox + x * zoom, oy + y * zoom, ox + (x + 1) * zoom, oy + (y + 1) * zoom))
    img.save(path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--sheet", help="also write a PNG of every glyph")
    ap.add_argument("--out", default=OUT_DIR, help="directory for rock.fnt and pallette.col")
    args = ap.parse_args()
    if not os.path.exists(FONT):
        sys.exit(f"make_cube_title: {FONT} not found; install it with: sudo apt-get install fonts-dejavu-core")
    data, glyphs = font_file()
    pal = palette()
    assert len(data) == COUNT * SIZE * SIZE and len(pal) == 768
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "rock.fnt"), "wb") as f:
        f.write(data)
    with open(os.path.join(args.out, "pallette.col"), "wb") as f:
        f.write(pal)
    if args.sheet:
        sheet(args.sheet, glyphs, pal)


if __name__ == "__main__":
    main()
