// The page in headless Chromium against the native build: the canvas at a
// refresh equals the native headless capture of that refresh pixel for pixel;
// the page's F12 screenshot and DEMO_RECORD GIF are the native writers'
// bytes; starfield in real time presents at the emulated rate and Escape ends
// it with exit code 0 shown in the page; bad settings in the URL show the
// native one-line message and nothing runs. Run by tests/web/run.sh.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { serve } from './serve.mjs';

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const puppeteer = createRequire(path.join(args.node, 'package.json'))('puppeteer-core');

let failures = 0;
function check(ok, name, detail = '') {
  console.log(`${ok ? 'ok' : 'FAIL'} - ${name}${ok || !detail ? '' : `: ${detail}`}`);
  if (!ok) failures += 1;
  return ok;
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// ---- The native side.

function runNative(program, env, cwd) {
  const r = spawnSync(path.join(args.bin, program), [], {
    cwd, env: { PATH: process.env.PATH, DEMO_DISPLAY: 'headless', ...env }, encoding: 'utf8', timeout: 120000,
  });
  return { code: r.status, stderr: r.stderr || '' };
}

// A directory holding the files the page has in the program's directory.
function dosDir(program) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `web-${program}-`));
  const shipped = path.join(args.source, 'programs', program, 'files');
  if (fs.existsSync(shipped)) {
    for (const f of fs.readdirSync(shipped)) fs.copyFileSync(path.join(shipped, f), path.join(dir, f));
  }
  return dir;
}

// An 8-bit indexed PNG (as the capture writes) as RGBA, decoded here, apart
// from the browser and from the writer.
function decodeIndexedPng(bytes) {
  let pos = 8;
  let width = 0; let height = 0; let palette = null;
  const idat = [];
  while (pos < bytes.length) {
    const len = bytes.readUInt32BE(pos);
    const type = bytes.toString('latin1', pos + 4, pos + 8);
    const data = bytes.subarray(pos + 8, pos + 8 + len);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[9] !== 3) throw new Error('not an 8-bit indexed PNG');
    } else if (type === 'PLTE') {
      palette = data;
    } else if (type === 'IDAT') {
      idat.push(data);
    }
    pos += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const index = new Uint8Array(width * height);
  const prev = new Uint8Array(width);
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (width + 1)];
    const line = raw.subarray(y * (width + 1) + 1, (y + 1) * (width + 1));
    const out = index.subarray(y * width, (y + 1) * width);
    for (let x = 0; x < width; x += 1) {
      const a = x > 0 ? out[x - 1] : 0; const b = prev[x]; const c = x > 0 ? prev[x - 1] : 0;
      let p = 0;
      if (filter === 1) p = a;
      else if (filter === 2) p = b;
      else if (filter === 3) p = (a + b) >> 1;
      else if (filter === 4) {
        const pa = Math.abs(b - c); const pb = Math.abs(a - c); const pc = Math.abs(a + b - 2 * c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[x] = (line[x] + p) & 0xff;
    }
    prev.set(out);
  }
  const rgba = new Uint8Array(width * height * 4);
  for (let i = 0; i < width * height; i += 1) {
    rgba.set(palette.subarray(index[i] * 3, index[i] * 3 + 3), i * 4);
    rgba[i * 4 + 3] = 255;
  }
  return { width, height, rgba };
}

// ---- The page side.

const server = await serve(args.site);
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await puppeteer.launch({
  executablePath: args.chromium, headless: true,
  args: ['--no-sandbox', '--disable-dev-shm-usage', '--disable-background-timer-throttling',
    '--disable-renderer-backgrounding', '--disable-backgrounding-occluded-windows'],
});

async function openPage(query, viewport = { width: 1024, height: 800 }) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  page.on('pageerror', (e) => console.log(`  page error: ${e.message}`));
  const downloads = fs.mkdtempSync(path.join(args.out, 'downloads-'));
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.goto(`${base}play.html?${query}`);
  return { page, downloads };
}

async function waitState(page, states, timeout = 60000) {
  await page.waitForFunction((s) => s.includes(window.demo.state), { timeout, polling: 50 }, states);
  return page.evaluate(() => ({ ...window.demo, status: document.getElementById('status').textContent }));
}

async function waitFile(dir, name, timeout = 20000) {
  const file = path.join(dir, name);
  for (let t = 0; t < timeout; t += 100) {
    if (fs.existsSync(file) && !fs.existsSync(`${file}.crdownload`)) return fs.readFileSync(file);
    await sleep(100);
  }
  return null;
}

async function canvasRgba(page) {
  const b64 = await page.evaluate(() => {
    const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
    return { w: c.width, h: c.height, data: btoa(s) };
  });
  return { width: b64.w, height: b64.h, rgba: new Uint8Array(Buffer.from(b64.data, 'base64')) };
}

function comparePictures(name, actual, expected) {
  if (actual.width !== expected.width || actual.height !== expected.height) {
    return check(false, name, `canvas ${actual.width}x${actual.height}, native ${expected.width}x${expected.height}`);
  }
  let differ = 0; let first = -1;
  for (let i = 0; i < expected.rgba.length; i += 4) {
    if (actual.rgba[i] !== expected.rgba[i] || actual.rgba[i + 1] !== expected.rgba[i + 1] ||
        actual.rgba[i + 2] !== expected.rgba[i + 2] || actual.rgba[i + 3] !== expected.rgba[i + 3]) {
      differ += 1;
      if (first < 0) first = i / 4;
    }
  }
  return check(differ === 0, name, differ ? `${differ} pixels differ, the first at (${first % expected.width}, ` +
    `${Math.floor(first / expected.width)}): canvas ${actual.rgba.slice(first * 4, first * 4 + 4)} native ` +
    `${expected.rgba.slice(first * 4, first * 4 + 4)}` : '');
}

// Refreshes of every program, its modes included: text (the cube's prompt),
// 320x200 and the 256x256 tweaked mode (credits).
const frames = [
  { program: 'cube', keys: 'space@2,esc@1300', at: 1, screenshot: false },
  { program: 'cube', keys: 'space@2,esc@1300', at: 300, screenshot: false },
  { program: 'cube', keys: 'space@2,esc@1300', at: 1200, screenshot: true },
  { program: 'dotsphere', keys: 'esc@700', at: 400, screenshot: false },
  { program: 'msgfade', keys: 'esc@5000..5300', at: 500, screenshot: false },
  { program: 'linefan', keys: 'esc@700', at: 300, screenshot: false },
  { program: 'starfield', keys: 'esc@700', at: 600, screenshot: false },
  { program: 'credits', keys: 'space@700', at: 300, screenshot: true },
];

for (const f of frames) {
  const name = `${f.program} refresh ${f.at} in virtual time`;
  const cwd = dosDir(f.program);
  const capture = fs.mkdtempSync(path.join(args.out, 'native-'));
  runNative(f.program, { DEMO_KEYS: f.keys, DEMO_CAPTURE: capture, DEMO_CAPTURE_FRAMES: `${f.at}..${f.at}` }, cwd);
  const pngPath = path.join(capture, `${String(f.at).padStart(6, '0')}.png`);
  if (!check(fs.existsSync(pngPath), `${name}: native capture`, `${pngPath} was not written`)) continue;
  const native = fs.readFileSync(pngPath);
  const { page, downloads } = await openPage(
    `p=${f.program}&play=1&DEMO_DISPLAY=headless&DEMO_KEYS=${encodeURIComponent(f.keys)}&frame=${f.at}`);
  const s = await waitState(page, ['held', 'ended', 'error']);
  if (check(s.state === 'held' && s.refresh === f.at, `${name}: the page holds there`, JSON.stringify(s))) {
    const actual = await canvasRgba(page);
    if (!comparePictures(`${name}: canvas equals the native capture`, actual, decodeIndexedPng(native))) {
      await page.screenshot({ path: path.join(args.out, `${f.program}-${f.at}-page.png`) });
      fs.copyFileSync(pngPath, path.join(args.out, `${f.program}-${f.at}-native.png`));
      console.log(`  wrote ${args.out}/${f.program}-${f.at}-page.png and -native.png`);
    }
    if (f.screenshot) {
      await page.keyboard.press('F12');
      const shot = await waitFile(downloads, `${f.program}-0001.png`);
      check(shot !== null && Buffer.compare(shot, native) === 0, `${name}: F12 saves the native writer's bytes`,
        shot === null ? 'no download' : `${shot.length} bytes, native ${native.length}`);
    }
  }
  await page.close();
}

// A recording from start to exit is the native GIF, byte for byte.
for (const r of [{ program: 'starfield', keys: 'esc@150' }, { program: 'credits', keys: 'space@120' }]) {
  const cwd = dosDir(r.program);
  runNative(r.program, { DEMO_KEYS: r.keys, DEMO_RECORD: path.join(cwd, 'native.gif') }, cwd);
  const native = fs.readFileSync(path.join(cwd, 'native.gif'));
  const { page, downloads } = await openPage(
    `p=${r.program}&DEMO_DISPLAY=headless&DEMO_KEYS=${encodeURIComponent(r.keys)}&DEMO_RECORD=rec.gif`);
  const s = await waitState(page, ['ended', 'error']);
  const gif = await waitFile(downloads, 'rec.gif');
  check(s.exitCode === 0 && gif !== null && Buffer.compare(gif, native) === 0,
    `${r.program}: DEMO_RECORD downloads the native writer's GIF`,
    `exit ${s.exitCode}, ${gif === null ? 'no download' : `${gif.length} bytes`}, native ${native.length}`);
  await page.close();
}

// Real time: the presented rate follows the emulated 70.086 Hz on the wall
// clock; a pacing fault (a 60 Hz lock, a double count, a drifting base) is
// far outside 3% over 5 s, a busy machine's jitter is not.
{
  const { page } = await openPage('p=starfield');
  await waitState(page, ['running']);
  await page.waitForFunction(() => window.demo.presented >= 20, { timeout: 30000 });
  const a = await page.evaluate(() => ({ n: window.demo.presented, t: performance.now() }));
  await sleep(5000);
  const b = await page.evaluate(() => ({ n: window.demo.presented, t: performance.now() }));
  const rate = ((b.n - a.n) * 1000) / (b.t - a.t);
  check(Math.abs(rate / 70.0863 - 1) < 0.03, 'starfield in real time presents at the emulated rate',
    `${rate.toFixed(2)} Hz over ${((b.t - a.t) / 1000).toFixed(1)} s`);
  console.log(`  presented ${rate.toFixed(3)} Hz (emulated 70.086 Hz)`);
  await page.focus('#screen');
  await page.keyboard.press('Escape');  // down and up at once: the machine's minimum hold lets port 60h see it
  const s = await waitState(page, ['ended', 'error'], 10000).catch(() => null);
  check(s !== null && s.exitCode === 0 && /exit code 0/.test(s.status), 'a tap on Escape ends starfield with exit code 0 shown',
    JSON.stringify(s));
  await page.close();
}

// Bad settings: the program's own one-line message, as natively, and nothing runs.
for (const c of [
  { program: 'starfield', key: 'DEMO_SPEED', value: 'fast' },
  { program: 'cube', key: 'DEMO_KEYS', value: 'esc@x', extra: '&play=1' },
  { program: 'msgfade', key: 'DEMO_CLOCK', value: '25:00:00' },
  { program: 'credits', key: 'DEMO_DISPLAY', value: 'tv' },
]) {
  const native = runNative(c.program, { [c.key]: c.value }, os.tmpdir());
  const line = native.stderr.trim().split('\n').pop();
  const { page } = await openPage(`p=${c.program}${c.extra || ''}&${c.key}=${encodeURIComponent(c.value)}`);
  const s = await waitState(page, ['ended', 'error']);
  check(s.exitCode === native.code && s.message === line && s.presented === 0 && s.status.includes(line),
    `${c.key}=${c.value} shows the native message and runs nothing`,
    `page: exit ${s.exitCode} '${s.message}' status '${s.status}', native: exit ${native.code} '${line}'`);
  await page.close();
}
for (const c of [
  { query: 'p=nosuch', message: "p: 'nosuch' is not a program; it accepts cube, dotsphere, msgfade, linefan, starfield, credits" },
  { query: 'p=starfield&DEMO_CAPTURE=/tmp', message: 'DEMO_CAPTURE: not used in the page; it takes DEMO_KEYS, DEMO_CLOCK, DEMO_SPEED, DEMO_DISPLAY, DEMO_STATS, DEMO_RECORD' },
  { query: 'p=starfield&frame=-3', message: "frame: '-3' is not a refresh number; it accepts a whole number from 0" },
]) {
  const { page } = await openPage(c.query);
  const s = await waitState(page, ['error', 'ended', 'running']);
  check(s.state === 'error' && s.status === c.message && s.presented === 0, `${c.query} is refused in the page`,
    JSON.stringify(s));
  await page.close();
}

await browser.close();
server.close();
console.log(failures ? `web page test: ${failures} check(s) failed` : 'web page test: all checks passed');
process.exit(failures ? 1 : 0);
