// The index's pictures of a program, made from its gallery recording
// (docs/NAME.gif) at the page's build, so that the index stays light:
//   node pictures.mjs RECORDING.gif OUT_STILL.gif OUT_CLIP.gif [BUDGET_BYTES]
//   node pictures.mjs --icon SIZE OUT.png     the app's icon, SIZE x SIZE
// The clip is the recording's last stretch that fits in BUDGET_BYTES (the
// whole first picture, then only what changed, looping); the still is its
// first picture alone. Both at the recording's own size, colours and delays.
import fs from 'node:fs';
import zlib from 'node:zlib';

// ---- Reading a GIF into whole RGBA pictures, as a browser composes them.

function lzwDecode(data, minSize, count) {
  const out = new Uint8Array(count);
  const clear = 1 << minSize;
  let size = minSize + 1;
  let next = clear + 2;
  const prefix = new Int32Array(4096);
  const suffix = new Uint8Array(4096);
  const first = new Uint8Array(4096);
  for (let i = 0; i < clear; i += 1) {
    suffix[i] = i;
    first[i] = i;
  }
  let prev = -1;
  let n = 0;
  let bits = 0;
  let acc = 0;
  const stack = new Uint8Array(4097);
  for (let pos = 0; pos < data.length && n < count;) {
    while (bits < size && pos < data.length) {
      acc |= data[pos] << bits;
      pos += 1;
      bits += 8;
    }
    if (bits < size) break;
    const code = acc & ((1 << size) - 1);
    acc >>>= size;
    bits -= size;
    if (code === clear) {
      size = minSize + 1;
      next = clear + 2;
      prev = -1;
      continue;
    }
    if (code === clear + 1) break;
    let c = code;
    let top = 0;
    if (c >= next) {  // the code being defined: the previous string and its own first byte
      if (prev < 0) throw new Error('bad LZW data');
      stack[top] = first[prev];
      top += 1;
      c = prev;
    }
    while (c >= clear) {
      stack[top] = suffix[c];
      top += 1;
      c = prefix[c];
    }
    stack[top] = c;
    top += 1;
    while (top > 0 && n < count) {
      top -= 1;
      out[n] = stack[top];
      n += 1;
    }
    if (prev >= 0 && next < 4096) {
      prefix[next] = prev;
      suffix[next] = c;
      first[next] = first[prev];
      next += 1;
      if (next === 1 << size && size < 12) size += 1;
    }
    prev = code;
  }
  return out;
}

export function decodeGif(bytes) {
  if (bytes.toString('latin1', 0, 3) !== 'GIF') throw new Error('not a GIF');
  const width = bytes.readUInt16LE(6);
  const height = bytes.readUInt16LE(8);
  let pos = 13;
  const table = (flags, at) => (flags & 0x80 ? { colors: bytes.subarray(at, at + 3 * (2 << (flags & 7))),
    length: 3 * (2 << (flags & 7)) } : { colors: null, length: 0 });
  const global = table(bytes[10], pos);
  pos += global.length;
  const screen = new Uint8Array(width * height * 4);
  const frames = [];
  let gce = { delay: 0, transparent: -1, disposal: 0 };
  const blocks = () => {
    const parts = [];
    while (bytes[pos] !== 0) {
      parts.push(bytes.subarray(pos + 1, pos + 1 + bytes[pos]));
      pos += 1 + bytes[pos];
    }
    pos += 1;
    return Buffer.concat(parts);
  };
  while (pos < bytes.length) {
    const kind = bytes[pos];
    if (kind === 0x3b) break;
    if (kind === 0x21) {
      const label = bytes[pos + 1];
      pos += 2;
      const body = blocks();
      if (label === 0xf9) {
        gce = { disposal: (body[0] >> 2) & 7, delay: body.readUInt16LE(1), transparent: body[0] & 1 ? body[3] : -1 };
      }
      continue;
    }
    if (kind !== 0x2c) throw new Error(`unknown block 0x${kind.toString(16)} at ${pos}`);
    const x = bytes.readUInt16LE(pos + 1);
    const y = bytes.readUInt16LE(pos + 3);
    const w = bytes.readUInt16LE(pos + 5);
    const h = bytes.readUInt16LE(pos + 7);
    const flags = bytes[pos + 9];
    pos += 10;
    const local = table(flags, pos);
    pos += local.length;
    const colors = local.colors || global.colors;
    const minSize = bytes[pos];
    pos += 1;
    const indices = lzwDecode(blocks(), minSize, w * h);
    if (flags & 0x40) throw new Error('interlaced pictures are not written by the recorder');
    for (let j = 0; j < h; j += 1) {
      for (let i = 0; i < w; i += 1) {
        const v = indices[j * w + i];
        if (v === gce.transparent || x + i >= width || y + j >= height) continue;
        const at = ((y + j) * width + x + i) * 4;
        screen.set([colors[v * 3], colors[v * 3 + 1], colors[v * 3 + 2], 255], at);
      }
    }
    frames.push({ rgba: screen.slice(), delay: gce.delay });
    if (gce.disposal === 2) {
      for (let j = y; j < Math.min(y + h, height); j += 1) screen.fill(0, (j * width + x) * 4, (j * width + x + w) * 4);
    }
    gce = { delay: 0, transparent: -1, disposal: 0 };
  }
  return { width, height, frames };
}

// ---- Writing one.

function lzwEncode(indices, minSize) {
  const out = [];
  let acc = 0;
  let bits = 0;
  const clear = 1 << minSize;
  let size = minSize + 1;
  let next = clear + 2;
  let dict = new Map();
  const put = (code) => {
    acc |= code << bits;
    bits += size;
    while (bits >= 8) {
      out.push(acc & 0xff);
      acc >>>= 8;
      bits -= 8;
    }
  };
  put(clear);
  let cur = indices[0];
  for (let i = 1; i < indices.length; i += 1) {
    const k = indices[i];
    const key = cur * 256 + k;
    const found = dict.get(key);
    if (found !== undefined) {
      cur = found;
      continue;
    }
    put(cur);
    if (next < 4096) {
      dict.set(key, next);
      next += 1;
      if (next > 1 << size && size < 12) size += 1;
    } else {
      put(clear);
      dict = new Map();
      size = minSize + 1;
      next = clear + 2;
    }
    cur = k;
  }
  put(cur);
  put(clear + 1);
  if (bits > 0) out.push(acc & 0xff);
  return Buffer.from(out);
}

const u16 = (v) => [v & 0xff, v >> 8];

// One picture: the rectangle of `now` that differs from `before` (all of it
// without one), its colours in a local table, unchanged pixels transparent.
// null when the rectangle holds more colours than a table takes.
function encodePicture(width, height, now, before, delay) {
  let x0 = 0; let y0 = 0; let x1 = width - 1; let y1 = height - 1;
  const same = (i) => before && now[i] === before[i] && now[i + 1] === before[i + 1] && now[i + 2] === before[i + 2];
  if (before) {
    x0 = width; y0 = height; x1 = -1; y1 = -1;
    for (let y = 0; y < height; y += 1) {
      for (let x = 0; x < width; x += 1) {
        if (!same((y * width + x) * 4)) {
          x0 = Math.min(x0, x); x1 = Math.max(x1, x); y0 = Math.min(y0, y); y1 = Math.max(y1, y);
        }
      }
    }
    if (x1 < 0) { x0 = 0; y0 = 0; x1 = 0; y1 = 0; }
  }
  const w = x1 - x0 + 1;
  const h = y1 - y0 + 1;
  const colors = new Map();
  const indices = new Uint8Array(w * h);
  const transparent = before ? 0 : -1;
  if (before) colors.set(-1, 0);
  for (let y = 0; y < h; y += 1) {
    for (let x = 0; x < w; x += 1) {
      const i = ((y0 + y) * width + x0 + x) * 4;
      const key = same(i) ? -1 : (now[i] << 16) | (now[i + 1] << 8) | now[i + 2];
      let v = colors.get(key);
      if (v === undefined) {
        v = colors.size;
        if (v > 255) return null;
        colors.set(key, v);
      }
      indices[y * w + x] = v;
    }
  }
  let bitsPer = 1;
  while (1 << bitsPer < colors.size) bitsPer += 1;
  const minSize = Math.max(2, bitsPer);
  const table = Buffer.alloc(3 * (1 << bitsPer));
  for (const [key, v] of colors) if (key >= 0) table.set([key >> 16, (key >> 8) & 0xff, key & 0xff], v * 3);
  const data = lzwEncode(indices, minSize);
  const parts = [Buffer.from([0x21, 0xf9, 4, (1 << 2) | (transparent >= 0 ? 1 : 0), ...u16(delay),
    Math.max(transparent, 0), 0]),
  Buffer.from([0x2c, ...u16(x0), ...u16(y0), ...u16(w), ...u16(h), 0x80 | (bitsPer - 1)]), table,
  Buffer.from([minSize])];
  for (let i = 0; i < data.length; i += 255) {
    const chunk = data.subarray(i, i + 255);
    parts.push(Buffer.from([chunk.length]), chunk);
  }
  parts.push(Buffer.from([0]));
  return Buffer.concat(parts);
}

function encodeGif(width, height, pictures, loop) {
  const head = Buffer.from([...Buffer.from('GIF89a', 'latin1'), ...u16(width), ...u16(height), 0, 0, 0]);
  const netscape = loop ? Buffer.from([0x21, 0xff, 11, ...Buffer.from('NETSCAPE2.0', 'latin1'), 3, 1, 0, 0, 0]) :
    Buffer.alloc(0);
  return Buffer.concat([head, netscape, ...pictures, Buffer.from([0x3b])]);
}

// The last stretch of the recording that fits in `budget` bytes.
export function makePictures(bytes, budget) {
  const gif = decodeGif(bytes);
  const { width, height, frames } = gif;
  if (frames.length === 0) throw new Error('no pictures in it');
  // Going back from the last picture: the whole first picture of the
  // stretch, then what each later one changed.
  const fixed = 13 + 19 + 1;
  let chosen = null;
  let changes = [];
  let changeBytes = 0;
  for (let start = frames.length - 1; start >= 0; start -= 1) {
    if (start < frames.length - 1) {
      const change = encodePicture(width, height, frames[start + 1].rgba, frames[start].rgba, frames[start + 1].delay);
      if (change === null) break;
      changes = [change, ...changes];
      changeBytes += change.length;
    }
    const whole = encodePicture(width, height, frames[start].rgba, null, frames[start].delay);
    if (whole === null) break;
    if (chosen && fixed + whole.length + changeBytes > budget) break;
    chosen = [whole, ...changes];
  }
  if (!chosen) throw new Error('a picture has more than 256 colours');
  const still = encodeGif(width, height, [chosen[0]], false);
  const clip = encodeGif(width, height, chosen, chosen.length > 1);
  return { still, clip, frames: chosen.length, width, height };
}

// ---- The app's icon: a fan of rays in a red ramp on black, as the
// palette-cycling effects draw them, in pixels of a 32x32 picture.

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function png(width, height, rgb) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), 8 + data.length);
    return out;
  };
  const head = Buffer.alloc(13);
  head.writeUInt32BE(width, 0);
  head.writeUInt32BE(height, 4);
  head.set([8, 2, 0, 0, 0], 8);
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y += 1) rgb.copy(raw, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', head),
    chunk('IDAT', zlib.deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
}
export function icon(size) {
  const grid = 32;
  const rgb = Buffer.alloc(size * size * 3);
  for (let y = 0; y < size; y += 1) {
    for (let x = 0; x < size; x += 1) {
      const gx = Math.floor((x * grid) / size);
      const gy = Math.floor((y * grid) / size);
      const angle = Math.atan2(grid - 1 - gy, gx);
      const ray = Math.min(11, Math.floor((angle / (Math.PI / 2)) * 12));
      const lit = ray % 2 === 0 || ray === 11;
      const level = lit ? 88 + ray * 15 : 0;
      rgb.set([level, lit ? level >> 2 : 0, 0], (y * size + x) * 3);
    }
  }
  return png(size, size, rgb);
}

if (import.meta.url === `file://${process.argv[1]}` && process.argv[2] === '--icon') {
  fs.writeFileSync(process.argv[4], icon(Number(process.argv[3])));
} else if (import.meta.url === `file://${process.argv[1]}`) {
  const [input, stillPath, clipPath, budget] = process.argv.slice(2);
  try {
    const made = makePictures(fs.readFileSync(input), Number(budget || 20000));
    fs.writeFileSync(stillPath, made.still);
    fs.writeFileSync(clipPath, made.clip);
    console.log(`${input}: still ${made.still.length} bytes, clip of ${made.frames} pictures ${made.clip.length} bytes`);
  } catch (e) {
    console.error(`pictures: ${input}: ${e.message}`);
    process.exit(1);
  }
}
