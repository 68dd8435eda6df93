// The page in headless Chromium against the native build: the canvas at a
// refresh equals the native headless capture of that refresh pixel for pixel;
// the page's F12 screenshot and DEMO_RECORD GIF are the native writers'
// bytes; starfield in real time presents at the emulated rate and Escape ends
// it with exit code 0 shown in the page; bad settings in the URL show the
// native one-line message and nothing runs. On a phone (touch emulation):
// a tap on the picture passes the cube's prompt and on-screen Escape ends it,
// a tap ends credits, and the layout fits in portrait and landscape; on the
// desktop the keys stay away. Run by tests/web/run.sh.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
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
// The programs the page was built with (programs.list, written by site.sh as programs.js).
const listed = JSON.parse(fs.readFileSync(path.join(args.site, 'programs.js'), 'utf8')
  .replace(/^\/\/.*\n/, '').replace(/^window\.DEMO_PROGRAMS = /, '').replace(/;\s*$/, '')).map((p) => p.name);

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
const { KnownDevices } = puppeteer;
const browser = await puppeteer.launch({
  executablePath: args.chromium, headless: true,
  args: ['--no-sandbox', '--disable-dev-shm-usage', '--disable-background-timer-throttling',
    '--disable-renderer-backgrounding', '--disable-backgrounding-occluded-windows'],
});

async function openPage(query, viewport = { width: 1024, height: 800 }, device = null, before = null) {
  const page = await browser.newPage();
  if (before) await page.evaluateOnNewDocument(before);
  if (device) await page.emulate(device);
  else await page.setViewport(viewport);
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

// The program ends within `timeout` ms and the page shows its exit code 0; the end state, or null.
async function checkEndsWithZero(page, name, timeout = 10000) {
  const s = await waitState(page, ['ended', 'error'], timeout).catch(() => null);
  check(s !== null && s.exitCode === 0 && /exit code 0/.test(s.status), name, JSON.stringify(s));
  return s;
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

// The server (./demo web's too) gives the folder's files and nothing
// outside it: an escaped "../" to a sibling whose name begins like the
// folder's is refused, a bad escape is a bad request, not a crash.
{
  const site = path.basename(path.resolve(args.site));
  fs.writeFileSync(path.join(path.dirname(path.resolve(args.site)), `${site}-outside.txt`), 'outside\n');
  const status = (p) => new Promise((resolve) => {
    http.get({ host: '127.0.0.1', port: server.address().port, path: p }, (res) => {
      res.resume();
      resolve(res.statusCode);
    }).on('error', (e) => resolve(e.message));
  });
  const cases = [['/', 200], ['/bin/cube.wasm', 200], ['/nosuch.html', 404], [`/%2e%2e%2f${site}-outside.txt`, 403],
    ['/%2e%2e%2f%2e%2e%2fetc%2fpasswd', 403], ['/%E0%A4%A', 400], ['/index.html', 200]];
  const got = [];
  for (const [p] of cases) got.push(await status(p));
  check(cases.every(([, want], i) => got[i] === want), 'the server gives the folder\'s files and nothing outside it',
    cases.map(([p, want], i) => `${p}: ${got[i]} (want ${want})`).join(', '));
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

// The cube with a user's own title files, chosen in the page before it
// starts: its title equals the native run's with the same files.
{
  const cwd = fs.mkdtempSync(path.join(os.tmpdir(), 'web-cube-own-'));
  const palette = Buffer.alloc(768);
  for (let i = 0; i < 256; i += 1) palette.set([(i * 7) & 63, 63 - (i & 63), (i >> 2) & 63], i * 3);
  fs.writeFileSync(path.join(cwd, 'pallette.col'), palette);
  const shipped = path.join(args.source, 'programs', 'cube', 'files', 'rock.fnt');
  fs.copyFileSync(shipped, path.join(cwd, 'rock.fnt'));
  const capture = fs.mkdtempSync(path.join(args.out, 'native-'));
  runNative('cube', { DEMO_KEYS: 'space@2,esc@700', DEMO_CAPTURE: capture, DEMO_CAPTURE_FRAMES: '300..300' }, cwd);
  const native = decodeIndexedPng(fs.readFileSync(path.join(capture, '000300.png')));
  const { page } = await openPage('p=cube&DEMO_DISPLAY=headless&DEMO_KEYS=space@2,esc@700&frame=300');
  await waitState(page, ['choosing']);
  await (await page.$('#pallette')).uploadFile(path.join(cwd, 'pallette.col'));
  await (await page.$('#rock')).uploadFile(path.join(cwd, 'rock.fnt'));
  await page.click('#start');
  const s = await waitState(page, ['held', 'ended', 'error']);
  if (check(s.state === 'held', 'cube with chosen files: holds at refresh 300', JSON.stringify(s))) {
    comparePictures('cube with chosen files: the title equals the native run with those files', await canvasRgba(page),
      native);
  }
  await page.close();
}

// Shift+F12 in real time starts and stops a recording, downloaded as a whole GIF.
{
  const { page, downloads } = await openPage('p=starfield');
  await waitState(page, ['running']);
  await page.waitForFunction(() => window.demo.presented >= 10, { timeout: 30000 });
  await page.keyboard.down('Shift');
  await page.keyboard.press('F12');
  await page.waitForFunction(() => window.demo.recording, { timeout: 5000 }).catch(() => {});
  await sleep(1000);
  await page.keyboard.press('F12');
  await page.keyboard.up('Shift');
  const gif = await waitFile(downloads, 'starfield-0001.gif');
  const images = gif ? gif.filter((b, i) => b === 0x2c && gif[i - 1] === 0x00).length : 0;
  check(gif !== null && gif.toString('latin1', 0, 6) === 'GIF89a' && gif[gif.length - 1] === 0x3b && images >= 10,
    'Shift+F12 twice downloads a whole GIF of what played', gif ? `${gif.length} bytes` : 'no download');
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

// DEMO_STATS: the machine's line at exit is shown in the page, the native
// run's line in virtual time.
{
  const native = runNative('starfield', { DEMO_STATS: '1', DEMO_KEYS: 'esc@100' }, os.tmpdir());
  const line = native.stderr.trim().split('\n').pop();
  const { page } = await openPage('p=starfield&DEMO_DISPLAY=headless&DEMO_STATS=1&DEMO_KEYS=esc@100');
  const s = await waitState(page, ['ended', 'error']);
  check(native.code === 0 && /refreshes: 100 /.test(line) && s.exitCode === 0 && s.status.includes(line),
    'DEMO_STATS=1 shows the native run\'s line in the page', `page '${s.status}', native '${line}'`);
  await page.close();
}

// Real time: the presented rate follows the emulated 70.086 Hz on the wall
// clock; a pacing fault (a 60 Hz lock, a double count, a drifting base) is
// far outside 3% over 5 s in every stretch, a busy machine's jitter is not.
// A stall on a loaded machine (the page's clock then takes a new base and
// drops the refreshes it missed) spoils one stretch: up to three are measured.
{
  const { page } = await openPage('p=starfield');
  await waitState(page, ['running']);
  await page.waitForFunction(() => window.demo.presented >= 20, { timeout: 30000 });
  const paced = (r) => Math.abs(r / 70.0863 - 1) < 0.03;
  const rates = [];
  for (let i = 0; i < 3 && !rates.some(paced); i += 1) {
    const a = await page.evaluate(() => ({ n: window.demo.presented, t: performance.now() }));
    await sleep(5000);
    const b = await page.evaluate(() => ({ n: window.demo.presented, t: performance.now() }));
    rates.push(((b.n - a.n) * 1000) / (b.t - a.t));
  }
  check(rates.some(paced), 'starfield in real time presents at the emulated rate',
    `${rates.map((r) => r.toFixed(2)).join(', ')} Hz over 5 s each`);
  console.log(`  presented ${rates.map((r) => r.toFixed(3)).join(', ')} Hz over 5 s (emulated 70.086 Hz)`);
  // Far behind (the main thread blocked for 1.5 s, as a busy or hidden tab
  // is), the clock takes a new base: the next second presents about 70
  // pictures, not the 105 missed ones on top of them.
  const before = await page.evaluate(() => {
    const t = performance.now();
    while (performance.now() - t < 1500) { /* the page is stuck */ }
    return window.demo.presented;
  });
  await sleep(1000);
  const burst = (await page.evaluate(() => window.demo.presented)) - before;
  check(burst > 0 && burst < 105, 'after a 1.5 s stall the clock takes a new base instead of racing',
    `${burst} pictures in the second after it`);
  await page.focus('#screen');
  await page.keyboard.press('Escape');  // down and up at once: the machine's minimum hold lets port 60h see it
  await checkEndsWithZero(page, 'a tap on Escape ends starfield with exit code 0 shown');
  await page.click('#again');
  const again = await page.waitForFunction(() => window.demo && window.demo.state === 'running' &&
    window.demo.presented >= 10, { timeout: 30000 }).then(() => true, () => false);
  check(again, '"Run again" runs starfield again');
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
  { query: 'p=nosuch', message: `p: 'nosuch' is not a program; it accepts ${listed.join(', ')}` },
  { query: 'p=starfield&DEMO_CAPTURE=/tmp', message: 'DEMO_CAPTURE: not used in the page; it takes DEMO_KEYS, DEMO_CLOCK, DEMO_SPEED, DEMO_DISPLAY, DEMO_STATS, DEMO_RECORD' },
  { query: 'p=starfield&frame=-3', message: "frame: '-3' is not a refresh number; it accepts a whole number from 0" },
]) {
  const { page } = await openPage(c.query);
  const s = await waitState(page, ['error', 'ended', 'running']);
  check(s.state === 'error' && s.status === c.message && s.presented === 0, `${c.query} is refused in the page`,
    JSON.stringify(s));
  await page.close();
}

// The index: every program of the list, each with its picture (loaded), a line on
// what it is and a play link; on a phone one program a row, nothing
// sideways to scroll.
for (const [name, device] of [['desktop', null], ['phone', KnownDevices['iPhone SE']]]) {
  const page = await browser.newPage();
  if (device) await page.emulate(device);
  else await page.setViewport({ width: 1024, height: 800 });
  await page.goto(base);
  await page.waitForFunction(() => [...document.images].every((i) => i.complete), { timeout: 30000 });
  const index = await page.evaluate(() => [...document.querySelectorAll('.programs li')].map((li) => {
    const r = li.getBoundingClientRect();
    const img = li.querySelector('img');
    return { top: r.top, bottom: r.bottom, picture: img.naturalWidth > 0 && img.getBoundingClientRect().width > 0,
      play: li.querySelector('a.play').getAttribute('href'), text: li.querySelector('p').textContent.length,
      sideways: document.documentElement.scrollWidth > window.innerWidth };
  }));
  const programs = listed;
  const problems = [];
  if (index.map((p) => p.play).join() !== programs.map((p) => `play.html?p=${p}`).join()) {
    problems.push(`play links ${index.map((p) => p.play).join(', ')}`);
  }
  index.forEach((p, i) => {
    if (!p.picture) problems.push(`${programs[i]} has no picture`);
    if (p.text < 20) problems.push(`${programs[i]} has no line on what it is`);
    if (p.sideways) problems.push('the page scrolls sideways');
    if (device && i > 0 && p.top < index[i - 1].bottom) problems.push(`${programs[i]} shares a row`);
  });
  check(problems.length === 0, `the index on the ${name}: ${programs.length} programs with pictures and play links` +
    `${device ? ', one a row' : ''}`, problems.join('; '));
  await page.close();
}

// ---- Desktop: no on-screen keys unless asked; an exact multiple where it fits.
for (const c of [
  { viewport: { width: 1024, height: 800 }, exact: 'no' },
  { viewport: { width: 1700, height: 1300 }, exact: 'yes', size: [1600, 1200] },
]) {
  const { page } = await openPage('p=starfield', c.viewport);
  await waitState(page, ['running']);
  await page.waitForFunction(() => window.demo.presented >= 5, { timeout: 30000 });
  const l = await page.evaluate(layoutOf);
  check(!l.keys && Math.abs(l.canvas.width * 3 - l.canvas.height * 4) <= 4 && l.exact === c.exact && !l.scrolls &&
    (!c.size || (l.canvas.width === c.size[0] && l.canvas.height === c.size[1])),
    `desktop ${c.viewport.width}x${c.viewport.height}: no touch keys, 4:3 picture${c.size ? ' at 5x6' : ''}`,
    JSON.stringify(l));
  await page.close();
}

// The page's own keys never reach the program: at the cube's prompt (any
// key goes on) F12, Shift+F12 twice, F11 twice and Alt+Enter twice leave it
// waiting, while each does what it is for; then Space passes the prompt, and
// the 320x200 picture takes the same 4:3 area as the text mode did.
{
  const { page, downloads } = await openPage('p=cube&play=1');
  await waitState(page, ['running']);
  await page.waitForFunction(() => window.demo.presented >= 10, { timeout: 30000 });
  const seen = () => page.evaluate(() => {
    const c = document.getElementById('screen');
    const r = c.getBoundingClientRect();
    return { width: c.width, fullscreen: document.fullscreenElement ? document.fullscreenElement.id : null,
      rect: [r.x, r.y, r.width, r.height].join(',') };
  });
  const text = await seen();
  const steps = [];
  const step = async (what, keys, fullscreen) => {
    for (const k of keys) {
      if (k === 'Shift' || k === 'Alt') await page.keyboard.down(k);
      else await page.keyboard.press(k);
    }
    for (const k of keys) if (k === 'Shift' || k === 'Alt') await page.keyboard.up(k);
    await sleep(300);
    const s = await seen();
    steps.push(`${what}: ${JSON.stringify(s)}`);
    return s.width === text.width && s.fullscreen === fullscreen;
  };
  let ok = await step('F12', ['F12'], null);
  ok = (await step('Shift+F12', ['Shift', 'F12'], null)) && ok;
  ok = (await page.evaluate(() => window.demo.recording)) && ok;
  ok = (await step('Shift+F12 again', ['Shift', 'F12'], null)) && ok;
  ok = (await step('F11', ['F11'], 'area')) && ok;
  ok = (await step('F11 again', ['F11'], null)) && ok;
  ok = (await step('Alt+Enter', ['Alt', 'Enter'], 'area')) && ok;
  ok = (await step('Alt+Enter again', ['Alt', 'Enter'], null)) && ok;
  const shot = await waitFile(downloads, 'cube-0001.png');
  const gif = await waitFile(downloads, 'cube-0001.gif');
  check(ok && text.width !== 320 && shot !== null && gif !== null,
    'the page\'s keys work and never reach the program: the cube stays at its prompt',
    `text mode ${JSON.stringify(text)}; ${steps.join('; ')}; screenshot ${shot !== null}, recording ${gif !== null}`);
  // A start and a stop between two frames cancel out.
  await page.keyboard.down('Shift');
  await page.keyboard.press('F12');
  await page.keyboard.press('F12');
  await page.keyboard.up('Shift');
  await sleep(300);
  check(!(await page.evaluate(() => window.demo.recording)), 'Shift+F12 twice at once leaves no recording running');
  await page.keyboard.press('Space');
  const title = await page.waitForFunction(() => document.getElementById('screen').width === 320, { timeout: 10000 })
    .then(() => true, () => false);
  const picture = await seen();
  check(title && picture.rect === text.rect, 'Space passes the prompt; 320x200 takes the text mode\'s 4:3 area',
    `text ${text.rect}, 320x200 ${picture.rect}`);
  await page.close();
}

// ---- A phone.

function layoutOf() {
  const r = (e) => { const b = e.getBoundingClientRect(); return { x: b.x, y: b.y, width: b.width, height: b.height }; };
  const keys = document.getElementById('keys');
  const shown = !keys.hidden && keys.offsetParent !== null;
  return {
    view: { width: window.innerWidth, height: window.innerHeight },
    canvas: r(document.getElementById('screen')),
    keys: shown ? r(keys) : null,
    header: r(document.querySelector('header')),
    buttons: shown ? [...keys.querySelectorAll('button')].map((b) => ({ label: b.textContent, ...r(b) })) : [],
    controls: [...document.querySelectorAll('header a, header button, #status')].filter((e) => !e.hidden)
      .map((e) => ({ label: e.textContent, id: e.id, ...r(e) })),
    exact: document.getElementById('screen').dataset.exact,
    scrolls: document.documentElement.scrollWidth > window.innerWidth ||
      document.documentElement.scrollHeight > window.innerHeight,
  };
}
const overlap = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

// What is wrong with a phone's layout: the picture 4:3 at the screen's full
// width (portrait) or height (landscape), the keys and the header's controls
// on the screen, apart from the picture and large enough to hit, nothing
// scrolling.
function layoutProblems(l, side) {
  const c = l.canvas;
  const problems = [];
  const onScreen = (b) => b.x >= 0 && b.y >= 0 && b.x + b.width <= l.view.width + 0.5 &&
    b.y + b.height <= l.view.height + 0.5;
  if (!l.keys) problems.push('no on-screen keys');
  if (Math.abs(c.width * 3 - c.height * 4) > 4) problems.push(`picture ${c.width}x${c.height} is not 4:3`);
  if (c[side] < l.view[side] - 1) problems.push(`picture ${side} ${c[side]} of ${l.view[side]}`);
  if (!onScreen(c)) problems.push('picture leaves the screen');
  if (l.keys && (overlap(c, l.keys) || overlap(c, l.header))) problems.push('keys or header over the picture');
  for (const b of l.buttons) {
    if (b.width < 44 || b.height < 44) problems.push(`key ${b.label} is ${b.width}x${b.height}`);
    if (!onScreen(b)) problems.push(`key ${b.label} is off the screen`);
  }
  for (const b of l.controls) {
    if (!onScreen(b)) problems.push(`'${b.label}' is off the screen`);
    if (l.buttons.some((k) => overlap(b, k))) problems.push(`a key covers '${b.label}'`);
  }
  if (l.buttons.length < 3) problems.push(`${l.buttons.length} keys`);
  if (l.scrolls) problems.push('the page scrolls');
  return problems;
}

// Taps: tapping the picture is Space, on-screen keys go through the same
// scan-code path as the keyboard.
async function centreOf(page, selector) {
  return page.$eval(selector, (e) => {
    const r = e.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  });
}
async function tapElement(page, selector) {
  const b = await centreOf(page, selector);
  await page.touchscreen.tap(b.x, b.y);
}

// Small and large phones both ways up: the layout while playing, then a tap
// on the on-screen Escape ends starfield, and the end and "Run again" are on
// the screen.
for (const device of ['iPhone 13', 'iPhone SE', 'Pixel 5']) {
  for (const [suffix, side] of [['', 'width'], [' landscape', 'height']]) {
    const name = device + suffix;
    const { page } = await openPage('p=starfield', null, KnownDevices[name]);
    await waitState(page, ['running']);
    await page.waitForFunction(() => window.demo.presented >= 5, { timeout: 30000 });
    const l = await page.evaluate(layoutOf);
    const problems = layoutProblems(l, side);
    check(problems.length === 0, `${name}: 4:3 picture at full ${side}, keys beside it, no scrolling`,
      `${problems.join('; ')} ${JSON.stringify(l)}`);
    await page.screenshot({ path: path.join(args.out, `${name.replace(/ /g, '-')}.png`) });
    await tapElement(page, '#keys button[data-code="Escape"]');
    const s = await waitState(page, ['ended', 'error'], 10000).catch(() => null);
    const end = await page.evaluate(layoutOf);
    const hidden = end.controls.filter((b) => !(b.x >= 0 && b.y >= 0 && b.x + b.width <= end.view.width + 0.5 &&
      b.y + b.height <= end.view.height + 0.5) || end.buttons.some((k) => overlap(b, k))).map((b) => b.label);
    check(s !== null && s.exitCode === 0 && /exit code 0/.test(s.status) && end.controls.some((b) => b.id === 'again') &&
      hidden.length === 0, `${name}: on-screen Escape ends starfield; its exit code and Run again are on the screen`,
    `${JSON.stringify(s)} off the screen or under a key: ${hidden.join(', ')}`);
    await page.close();
  }
}

// Fullscreen on a phone covers the whole page, so the keys stay in reach,
// and asks for landscape (recorded here: a headless browser has no screen to
// turn); the layout still fits, and a second tap leaves fullscreen.
{
  const { page } = await openPage('p=starfield', null, KnownDevices['iPhone 13'], () => {
    window.orientationAsked = [];
    if (screen.orientation) {
      screen.orientation.lock = (o) => {
        window.orientationAsked.push(o);
        return Promise.resolve();
      };
    }
  });
  await waitState(page, ['running']);
  await page.waitForFunction(() => window.demo.presented >= 5, { timeout: 30000 });
  await tapElement(page, '#fullscreen');
  await page.waitForFunction(() => document.fullscreenElement === document.documentElement, { timeout: 5000 })
    .catch(() => {});
  await sleep(300);
  const l = await page.evaluate(layoutOf);
  const asked = await page.evaluate(() => ({ element: document.fullscreenElement && document.fullscreenElement.tagName,
    orientation: window.orientationAsked }));
  const problems = layoutProblems(l, 'width');
  check(asked.element === 'HTML' && asked.orientation.includes('landscape') && problems.length === 0,
    'phone: the fullscreen button covers the whole page, asks for landscape, the keys stay on the screen',
    `${JSON.stringify(asked)} ${problems.join('; ')}`);
  await tapElement(page, '#fullscreen');
  const left = await page.waitForFunction(() => !document.fullscreenElement, { timeout: 5000 }).then(() => true,
    () => false);
  check(left, 'phone: a second tap on the fullscreen button leaves fullscreen');
  await page.close();
}

{
  const { page } = await openPage('p=cube&play=1', null, KnownDevices['iPhone 13']);
  await waitState(page, ['running']);
  // At the prompt: text mode, waiting for a key.
  await page.waitForFunction(() => window.demo.presented >= 30, { timeout: 30000 });
  const prompt = await page.evaluate(() => ({ w: document.getElementById('screen').width, r: window.demo.refresh }));
  await tapElement(page, '#screen');
  const title = await page.waitForFunction(() => document.getElementById('screen').width === 320, { timeout: 10000 })
    .then(() => true, () => false);
  check(prompt.w !== 320 && title, 'phone: a tap on the picture passes the cube\'s prompt', JSON.stringify(prompt));
  // The title plays (595 refreshes of scrolling), then the render loop.
  // Two pictures of it, a second apart: both lit, and the text has moved.
  const start = await page.evaluate(() => window.demo.refresh);
  const picture = () => page.evaluate(() => {
    const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let lit = 0;
    for (let i = 0; i < d.length; i += 4) lit += d[i] | d[i + 1] | d[i + 2] ? 1 : 0;
    return { lit, data: Array.from(d.filter((_, i) => i % 4 === 0)).join(',') };
  });
  await page.waitForFunction((r) => window.demo.refresh >= r + 200, { timeout: 20000 }, start);
  const a = await picture();
  await page.waitForFunction((r) => window.demo.refresh >= r + 270, { timeout: 20000 }, start);
  const b = await picture();
  check(a.lit > 500 && b.lit > 500 && a.data !== b.data, 'phone: the cube\'s title scrolls after the tap',
    `${a.lit} and ${b.lit} lit pixels, ${a.data === b.data ? 'the same' : 'different'} pictures`);
  await page.waitForFunction((r) => window.demo.refresh >= r + 700, { timeout: 30000 }, start);
  await tapElement(page, '#keys button[data-code="Escape"]');
  await checkEndsWithZero(page, 'phone: a tap on the on-screen Escape ends the cube with exit code 0 shown');
  await page.close();
}
{
  const { page } = await openPage('p=credits', null, KnownDevices['iPhone 13 landscape']);
  await waitState(page, ['running']);
  await page.waitForFunction(() => window.demo.presented >= 30, { timeout: 30000 });
  await tapElement(page, '#screen');
  await checkEndsWithZero(page, 'phone: a tap ends credits with exit code 0');
  await page.close();
}

// linefan reads one more key after the Escape that ends its loop: the
// on-screen Escape (which the BIOS buffer keeps, as a real key's press) is
// that key too, and the program ends at once.
{
  const { page } = await openPage('p=linefan', null, KnownDevices['Pixel 5']);
  await waitState(page, ['running']);
  // The fans are drawn in about 4.7 s; then the palette cycles and Escape is read.
  await page.waitForFunction(() => window.demo.refresh >= 420, { timeout: 60000 });
  await tapElement(page, '#keys button[data-code="Escape"]');
  await checkEndsWithZero(page, 'phone: a tap on the on-screen Escape ends linefan, its last key included');
  await page.close();
}

// A held touch holds the key: msgfade looks at Escape only once a message
// (about every 1.9 s), so it ends while the on-screen Escape is still held,
// and the key shows as down until then.
{
  const { page } = await openPage('p=msgfade', null, KnownDevices['iPhone 13']);
  await waitState(page, ['running']);
  await page.waitForFunction(() => window.demo.presented >= 30, { timeout: 30000 });
  const esc = await centreOf(page, '#keys button[data-code="Escape"]');
  await page.touchscreen.touchStart(esc.x, esc.y);
  await sleep(500);
  const down = await page.evaluate(() => document.querySelector('#keys button[data-code="Escape"]')
    .classList.contains('down'));
  const s = await waitState(page, ['ended', 'error'], 8000).catch(() => null);
  await page.touchscreen.touchEnd();
  check(down && s !== null && s.exitCode === 0, 'phone: holding the on-screen Escape ends msgfade while it is held',
    `key down: ${down}, ${JSON.stringify(s)}`);
  await page.close();
}

await browser.close();
server.close();
console.log(failures ? `web page test: ${failures} check(s) failed` : 'web page test: all checks passed');
process.exit(failures ? 1 : 0);
