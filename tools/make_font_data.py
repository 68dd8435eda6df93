#!/usr/bin/env python3
"""Builds platform/bios/font_data.cpp: the character generators of the emulated video BIOS.

  kRomFont8x8  - the 8x8 ROM set. Characters 00h-7Fh and the hand-drawn upper-half glyphs come
                 from tools/rom_font_8x8.txt (drawn for this project, public domain / CC0); the
                 lowercase accented letters are composed from those glyphs, and the shades, box
                 drawing and block characters (B0h-DFh) are generated so that lines join across cells.
  kFont8x14    - 8x14 text cells (350-line screens) and
  kFont8x16    - 8x16 text cells (400-line screens), both taken from Terminus Font, code page 437
                 layout, mapped through each PSF file's Unicode table.

Usage (from the repository root):
  python3 tools/make_font_data.py                 # rewrites platform/bios/font_data.cpp
  python3 tools/make_font_data.py --sheet out.png # also draws a PNG sheet of all three fonts
"""

import argparse
import gzip
import os
import struct
import sys
import unicodedata
import zlib

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CONSOLEFONTS = "/usr/share/consolefonts"
# In order of preference. The Full* sets keep distinct double-line box glyphs (the smaller sets
# fold them onto the single-line ones, and arrows onto triangles); Uni2 adds the few Latin
# letters with marks that FullGreek lacks.
DEFAULT_FONT16 = [os.path.join(CONSOLEFONTS, name)
                  for name in ("FullGreek-Terminus16.psf.gz", "Uni2-Terminus16.psf.gz")]
DEFAULT_FONT14 = [os.path.join(CONSOLEFONTS, name)
                  for name in ("FullGreek-Terminus14.psf.gz", "Uni2-Terminus14.psf.gz")]
SOURCE_FONT = "Terminus Font 4.48"
SOURCE_COPYRIGHT = "Copyright (c) 2010 Dimitar Toshkov Zhekov"
SOURCE_LICENCE = 'SIL Open Font License 1.1, Reserved Font Name "Terminus Font"'
SOURCE_PACKAGE = "Debian console-setup-linux 1.221"

# Code page 437: 00h-1Fh and 7Fh are shown as symbols in text mode; FFh is a no-break space.
CP437_LOW = "\u0000☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def cp437_char(code):
    if code < 0x20:
        return CP437_LOW[code]
    if code == 0x7F:
        return "⌂"
    return bytes([code]).decode("cp437")


def fail(message):
    sys.exit("make_font_data: " + message)


# ---------------------------------------------------------------------------------------------
# The hand-drawn 8x8 glyphs.


def read_pictures(path):
    glyphs = {}
    code = None
    rows = []
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    for number, line in enumerate(lines + [""], start=1):
        where = f"{path}:{number}"
        if line.startswith("#"):
            continue
        if line.startswith("@"):
            code = int(line[1:].split()[0], 16)
            if code in glyphs or not 0 <= code <= 0xFF:
                fail(f"{where}: character {code:02X}h is drawn twice or out of range")
            rows = []
            continue
        if not line.strip():
            if code is not None:
                if len(rows) != 8:
                    fail(f"{where}: character {code:02X}h has {len(rows)} rows, not 8")
                glyphs[code] = rows
                code = None
            continue
        if code is None or len(line) != 8 or set(line) - {".", "X"}:
            fail(f"{where}: expected a row of 8 '.'/'X' cells, got {line!r}")
        rows.append(int(line.replace("X", "1").replace(".", "0"), 2))
    return glyphs


# Marks for the lowercase letters: rows 0-1 above an x-height that starts at row 2, or row 7.
ACCENTS = {
    "acute": ["....XX..", "...XX..."],
    "grave": ["..XX....", "...XX..."],
    "circumflex": ["..XXX...", ".XX.XX.."],
    "diaeresis": [".XX.XX..", "........"],
    "ring": ["..XXX...", "..X.X..."],
    "tilde": [".XXX.XX.", "XX.XXX.."],
}

COMPOSED = {  # code: (base letter, mark)
    0x81: ("u", "diaeresis"), 0x82: ("e", "acute"), 0x83: ("a", "circumflex"),
    0x84: ("a", "diaeresis"), 0x85: ("a", "grave"), 0x86: ("a", "ring"),
    0x87: ("c", "cedilla"), 0x88: ("e", "circumflex"), 0x89: ("e", "diaeresis"),
    0x8A: ("e", "grave"), 0x8B: ("i", "diaeresis"), 0x8C: ("i", "circumflex"),
    0x8D: ("i", "grave"), 0x93: ("o", "circumflex"), 0x94: ("o", "diaeresis"),
    0x95: ("o", "grave"), 0x96: ("u", "circumflex"), 0x97: ("u", "grave"),
    0x98: ("y", "diaeresis"), 0xA0: ("a", "acute"), 0xA1: ("i", "acute"),
    0xA2: ("o", "acute"), 0xA3: ("u", "acute"), 0xA4: ("n", "tilde"),
}


def bits(row_text):
    return int(row_text.replace("X", "1").replace(".", "0"), 2)


def compose(glyphs, code):
    base, mark = COMPOSED[code]
    rows = list(glyphs[ord(base)])
    if mark == "cedilla":
        if rows[7]:
            fail(f"cannot hang a cedilla under {base!r}: its bottom row is in use")
        rows[7] = bits("..XX....")
    else:
        # Replaces the dot of i as well as the empty rows above the other letters.
        rows[0], rows[1] = (bits(r) for r in ACCENTS[mark])
    return rows


# ---------------------------------------------------------------------------------------------
# Shades, blocks and box drawing, generated so that neighbouring cells join up.

UP, RIGHT, DOWN, LEFT = range(4)  # clockwise, so that a quarter turn is +1


def box_arms(char):
    """Arm weights (0 none, 1 single, 2 double) indexed by UP..LEFT, read from the Unicode name."""
    words = unicodedata.name(char).split()
    if words[:2] != ["BOX", "DRAWINGS"]:
        fail(f"{char!r} is not a box drawing character")
    words = words[2:]
    weight_all = {"LIGHT": 1, "DOUBLE": 2}.get(words[0])
    if weight_all:
        words = words[1:]
    dirs = {"UP": [UP], "DOWN": [DOWN], "LEFT": [LEFT], "RIGHT": [RIGHT], "VERTICAL": [UP, DOWN],
            "HORIZONTAL": [LEFT, RIGHT]}
    arms = [0, 0, 0, 0]
    pending = []
    for word in words + ["AND"]:
        if word in dirs:
            pending += dirs[word]
        elif word in ("SINGLE", "DOUBLE", "AND"):
            weight = {"SINGLE": 1, "DOUBLE": 2}.get(word, weight_all)
            if word != "AND" or weight_all:
                for d in pending:
                    arms[d] = weight
                pending = []
        else:
            fail(f"unexpected word {word!r} in the name of {char!r}")
    return arms


def box_glyph_8x8(arms):
    """Single lines are two pixels thick through the centre (rows/columns 3-4); double lines are
    one pixel thick at 2 and 5. Drawn for the up arm and turned for the others: the geometry is
    symmetric, so a quarter turn keeps every line where the neighbour cell expects it."""
    lit = set()
    for d in range(4):
        t = arms[d]
        if not t:
            continue
        side_a, side_b = arms[(d + 3) % 4], arms[(d + 1) % 4]  # left and right of the arm
        across = max(side_a, side_b)
        lines = [((3, 4), None)] if t == 1 else [((2,), side_a), ((5,), side_b)]
        for cols, side in lines:
            if across < 2:
                end = 4  # to the far edge of a single crossing line, or the centre
            elif t == 1:
                end = 2 if side_a and side_b else 5  # join the near double line, or both
            else:
                end = 2 if side else 5  # a double corner: inner line short, outer line long
            for row in range(end + 1):
                for col in cols:
                    x, y = col, row
                    for _ in range(d):
                        x, y = 7 - y, x  # a quarter turn clockwise
                    lit.add((x, y))
    return [sum(0x80 >> x for x in range(8) if (x, y) in lit) for y in range(8)]


def generated_8x8(code):
    if code == 0xB0:
        return [0x88 if y % 2 == 0 else 0x22 for y in range(8)]  # light shade, 1 pixel in 4
    if code == 0xB1:
        return [0xAA if y % 2 == 0 else 0x55 for y in range(8)]  # medium shade, checkerboard
    if code == 0xB2:
        return [0x77 if y % 2 == 0 else 0xDD for y in range(8)]  # dark shade, 3 pixels in 4
    if code == 0xDB:
        return [0xFF] * 8
    if code == 0xDC:
        return [0x00] * 4 + [0xFF] * 4
    if code == 0xDD:
        return [0xF0] * 8
    if code == 0xDE:
        return [0x0F] * 8
    if code == 0xDF:
        return [0xFF] * 4 + [0x00] * 4
    if 0xB3 <= code <= 0xDA:
        return box_glyph_8x8(box_arms(cp437_char(code)))
    return None


def build_8x8(picture_path):
    glyphs = read_pictures(picture_path)
    table = []
    for code in range(256):
        made = generated_8x8(code)
        if code in COMPOSED:
            made = compose(glyphs, code)
        if made is not None and code in glyphs:
            fail(f"character {code:02X}h is both drawn and generated")
        if made is None:
            if code not in glyphs:
                fail(f"character {code:02X}h ({cp437_char(code)!r}) is neither drawn nor generated")
            made = glyphs[code]
        table.append(made)
    return table


# ---------------------------------------------------------------------------------------------
# PSF console fonts.


def read_psf(path):
    """Returns (height, glyphs, {unicode char: glyph index})."""
    data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
    if data[:2] == b"\x36\x04":
        mode, height = data[2], data[3]
        count = 512 if mode & 0x01 else 256
        width, size, offset, has_table = 8, height, 4, bool(mode & 0x06)
    elif data[:4] == b"\x72\xb5\x4a\x86":
        _, offset, flags, count, size, height, width = struct.unpack("<7I", data[4:32])
        has_table = bool(flags & 1)
    else:
        fail(f"{path}: not a PSF font")
    if width != 8:
        fail(f"{path}: glyphs are {width} pixels wide; text cells here are 8")
    glyphs = [list(data[offset + i * size: offset + (i + 1) * size]) for i in range(count)]
    if not has_table:
        fail(f"{path}: has no Unicode table, so code page 437 cannot be mapped")
    mapping = {}
    pos = offset + count * size
    if data[:2] == b"\x36\x04":
        for index in range(count):
            in_sequence = False
            while True:
                (value,) = struct.unpack_from("<H", data, pos)
                pos += 2
                if value == 0xFFFF:
                    break
                if value == 0xFFFE:
                    in_sequence = True
                elif not in_sequence:
                    mapping.setdefault(chr(value), index)
    else:
        for index in range(count):
            end = data.index(b"\xff", pos)
            singles = data[pos:end].split(b"\xfe")[0].decode("utf-8")
            for char in singles:
                mapping.setdefault(char, index)
            pos = end + 1
    return height, glyphs, mapping


def stretched_8x8(rows8, height):
    """The ROM 8x8 glyph drawn taller, over rows 2-11 where the source font draws its symbols. Rows
    1 and 5 are doubled: symmetric about row 3, the middle of a glyph drawn on rows 0-6."""
    rows = [0] * height
    rows[2:12] = [rows8[y] for y in (0, 1, 1, 2, 3, 4, 5, 5, 6, 7)]
    return rows


def generated_tall(code, height, shades):
    """Shades and half blocks for a cell of any height; the dark shade is the light one inverted so
    that the three shades stay in step with the source font's own light and medium shades."""
    half = height // 2
    if code == 0xB2 and 0xB0 in shades:
        return [r ^ 0xFF for r in shades[0xB0]]
    if code == 0xDC:
        return [0x00] * half + [0xFF] * (height - half)
    if code == 0xDD:
        return [0xF0] * height
    if code == 0xDE:
        return [0x0F] * height
    if code == 0xDF:
        return [0xFF] * half + [0x00] * (height - half)
    return None


def distinct_glyphs(path, expected_height):
    """{code: glyph} for the code page 437 characters that the font draws with a glyph of their
    own. A glyph that serves several of them (a double line drawn as a single one, an arrow as a
    triangle) is a stand-in, not the character, so it is not taken."""
    height, glyphs, mapping = read_psf(path)
    if height != expected_height:
        fail(f"{path}: glyphs are {height} rows high, expected {expected_height}")
    users = {}
    for code in range(1, 256):
        if cp437_char(code) in mapping:
            users.setdefault(mapping[cp437_char(code)], []).append(code)
    return {code: glyphs[index] for index, codes in users.items() for code in codes
            if len(codes) == 1 or codes == [0x20, 0xFF]}


def build_from_psf(paths, height, font8, report):
    sources = [distinct_glyphs(path, height) for path in paths]
    table = []
    for code in range(256):
        char = cp437_char(code)
        found = next((source[code] for source in sources if code in source), None)
        if code == 0:
            table.append([0] * height)
        elif found is not None:
            table.append(found)
        else:
            shades = {0xB0: table[0xB0]} if len(table) > 0xB0 else {}
            made = generated_tall(code, height, shades)
            how = "generated"
            if code in (0x08, 0x0A):  # inverse bullet and circle: the cell inverted around 07h, 09h
                made = [r ^ 0xFF for r in table[code - 1]]
            if made is None:
                made = stretched_8x8(font8[code], height)
                how = "stretched from 8x8"
            report.append(f"8x{height}: {code:02X}h {char!r} not in the source fonts, {how}")
            table.append(made)
    return table


# ---------------------------------------------------------------------------------------------
# Output.


def char_label(code):
    """The character itself, as it reads in a UTF-8 editor; names where it would not show."""
    names = {0x00: "null", 0x20: "space", 0x5C: "backslash", 0xFF: "no-break space"}
    return names.get(code, cp437_char(code))


def emit_table(out, name, table, height):
    out.append(f"const uint8_t {name}[256 * {height}] = {{")
    for code, rows in enumerate(table):
        separator = "," if height > 8 else ", "  # one glyph a line within 110 columns
        values = separator.join(f"0x{r:02X}" for r in rows)
        out.append(f"    {values},  // {code:02X}h {char_label(code)}")
    out.append("};")
    out.append("")


def render_cpp(font8, font14, font16, font16_paths, font14_paths):
    out = [
        "// Generated by tools/make_font_data.py; do not edit. Regenerate with:",
        "//   python3 tools/make_font_data.py",
        "//",
        "// kRomFont8x8: drawn for this project (tools/rom_font_8x8.txt, public domain / CC0); the",
        "//   accented lowercase letters are composed from it and B0h-DFh are generated so that shades,",
        "//   lines and blocks join across cells.",
        "// kFont8x14, kFont8x16: code page 437 taken from " + SOURCE_FONT + ",",
        "//   " + SOURCE_COPYRIGHT + ", " + SOURCE_LICENCE + ",",
        "//   as built by " + SOURCE_PACKAGE + " into",
        "//   " + ", ".join(os.path.basename(p) for p in font14_paths) + " and",
        "//   " + ", ".join(os.path.basename(p) for p in font16_paths) + " (first file preferred).",
        "//   Characters the sources lack are generated (shades, half blocks, inverse bullet and",
        "//   circle) or the 8x8 glyph stretched over rows 2-11.",
        "",
        "// One glyph a line, as generated: clang-format leaves the tables alone.",
        "// clang-format off",
        "",
        '#include "platform/bios/font_data.h"',
        "",
        "namespace pc {",
        "",
    ]
    emit_table(out, "kRomFont8x8", font8, 8)
    emit_table(out, "kFont8x14", font14, 14)
    emit_table(out, "kFont8x16", font16, 16)
    out.append("}  // namespace pc")
    return "\n".join(out) + "\n"


def write_png(path, pixels, width, height):
    raw = b"".join(b"\x00" + bytes(pixels[y * width:(y + 1) * width]) for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def write_sheet(path, fonts, scale=3):
    """16x16 characters per font, side by side, cells touching so that box lines can be judged,
    with a grey gutter between fonts."""
    gutter = 8
    width = (16 * 8 * len(fonts) + gutter * (len(fonts) - 1)) * scale
    height = max(16 * h for _, h in fonts) * scale
    pixels = bytearray([96]) * (width * height)
    x0 = 0
    for table, h in fonts:
        for code, rows in enumerate(table):
            cx, cy = x0 + (code % 16) * 8, (code // 16) * h
            shade = 0 if (code // 16 + code) % 2 == 0 else 40  # checker the cells faintly
            for y in range(h):
                for x in range(8):
                    value = 255 if rows[y] & (0x80 >> x) else shade
                    for sy in range(scale):
                        start = ((cy + y) * scale + sy) * width + (cx + x) * scale
                        pixels[start:start + scale] = bytes([value]) * scale
        x0 += 16 * 8 + gutter
    write_png(path, pixels, width, height)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--font16", action="append", help="8x16 PSF source, repeat in order of preference")
    parser.add_argument("--font14", action="append", help="8x14 PSF source, repeat in order of preference")
    parser.add_argument("--pictures", default=os.path.join(REPO, "tools", "rom_font_8x8.txt"))
    parser.add_argument("--out", default=os.path.join(REPO, "platform", "bios", "font_data.cpp"))
    parser.add_argument("--sheet", help="also write a PNG sheet of the three fonts here")
    args = parser.parse_args()

    args.font16 = args.font16 or DEFAULT_FONT16
    args.font14 = args.font14 or DEFAULT_FONT14
    report = []
    font8 = build_8x8(args.pictures)
    font14 = build_from_psf(args.font14, 14, font8, report)
    font16 = build_from_psf(args.font16, 16, font8, report)
    for line in report:
        print(line, file=sys.stderr)
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(render_cpp(font8, font14, font16, args.font16, args.font14))
    if args.sheet:
        write_sheet(args.sheet, [(font8, 8), (font14, 14), (font16, 16)])


if __name__ == "__main__":
    main()
