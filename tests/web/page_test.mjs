// The page in headless Chromium against the native build: the canvas at a
// refresh equals the native headless capture of that refresh pixel for pixel;
// the page's F12 screenshot and DEMO_RECORD GIF are the native writers'
// bytes; starfield in real time presents at the emulated rate and Escape ends
// it with exit code 0 shown in the page; bad settings in the URL show the
// native one-line message and nothing runs. On a phone (touch emulation):
// a tap on the picture passes the cube's prompt and on-screen Escape ends it,
// a tap ends credits, and the layout fits in portrait and landscape; on the
// desktop the keys stay away. Run by tests/web/run.sh.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { serve } from '../../platform/display/web/serve.mjs';

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const puppeteer = createRequire(path.join(args.node, 'package.json'))('puppeteer-core');
// --only REGEX runs only the sections whose names it matches (while working on one).
const only = args.only ? new RegExp(args.only) : null;
const want = (section) => !only || only.test(section);

let failures = 0;
function check(ok, name, detail = '') {
  console.log(`${ok ? 'ok' : 'FAIL'} - ${name}${ok || !detail ? '' : `: ${detail}`}`);
  if (!ok) failures += 1;
  return ok;
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// The programs the page was built with (programs.list, written by site.sh as programs.js).
const list = JSON.parse(fs.readFileSync(path.join(args.site, 'programs.js'), 'utf8')
  .replace(/^\/\/.*\n/, '').replace(/^window\.DEMO_PROGRAMS = /, '').replace(/;\s*$/, ''));
const listed = list.map((p) => p.name);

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

// An 8-bit PNG (indexed, as the capture writes, or a browser's screenshot)
// as RGBA, decoded here, apart from the browser and from the writer.
function decodeIndexedPng(bytes) {
  let pos = 8;
  let width = 0; let height = 0; let palette = null; let type3 = 3;
  const idat = [];
  while (pos < bytes.length) {
    const len = bytes.readUInt32BE(pos);
    const type = bytes.toString('latin1', pos + 4, pos + 8);
    const data = bytes.subarray(pos + 8, pos + 8 + len);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || ![2, 3, 6].includes(data[9]) || data[12] !== 0) throw new Error('not an 8-bit PNG');
      type3 = data[9];
    } else if (type === 'PLTE') {
      palette = data;
    } else if (type === 'IDAT') {
      idat.push(data);
    }
    pos += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const bpp = type3 === 3 ? 1 : type3 === 2 ? 3 : 4;
  const stride = width * bpp;
  const index = new Uint8Array(stride * height);
  const prev = new Uint8Array(stride);
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = index.subarray(y * stride, (y + 1) * stride);
    for (let x = 0; x < stride; x += 1) {
      const a = x >= bpp ? out[x - bpp] : 0; const b = prev[x]; const c = x >= bpp ? prev[x - bpp] : 0;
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
    if (bpp === 1) rgba.set(palette.subarray(index[i] * 3, index[i] * 3 + 3), i * 4);
    else rgba.set(index.subarray(i * bpp, i * bpp + 3), i * 4);
    rgba[i * 4 + 3] = 255;
  }
  return { width, height, rgba };
}
const decodePng = decodeIndexedPng;

// ---- The page side.

const server = await serve(args.site);
const base = `http://127.0.0.1:${server.address().port}/`;
const { KnownDevices } = puppeteer;
const browser = await puppeteer.launch({
  executablePath: args.chromium, headless: true,
  args: ['--no-sandbox', '--disable-dev-shm-usage', '--disable-background-timer-throttling',
    '--disable-renderer-backgrounding', '--disable-backgrounding-occluded-windows'],
});

// Phones of the sizes tried, with touch.
const phones = [[667, 375], [844, 390], [932, 430], [390, 844], [360, 640]];
const phone = (width, height) => ({ userAgent: KnownDevices['Pixel 5'].userAgent,
  viewport: { width, height, deviceScaleFactor: 3, isMobile: true, hasTouch: true, isLandscape: width > height } });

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

// The picture the canvas shows, one value a picture pixel: the canvas holds
// it at its own size (an exact multiple, repeated by the browser) or
// repeated by whole numbers for the linear step (each block must then be
// one colour). With the border: the canvas under it, which holds the whole
// bordered picture a canvas pixel a picture pixel.
async function canvasRgba(page, { border = false } = {}) {
  const got = await page.evaluate((withBorder) => {
    const c = document.getElementById(withBorder ? 'border' : 'screen');
    const [kx, ky] = withBorder ? [1, 1] : c.dataset.pixel.split(',').map(Number);
    const [left, top] = document.getElementById('screen').dataset.active.split(',').map(Number);
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const x0 = 0; const y0 = 0;
    const width = c.width / kx; const height = c.height / ky;
    const out = new Uint8Array(width * height * 4);
    let uneven = null;
    for (let y = 0; y < height; y += 1) {
      for (let x = 0; x < width; x += 1) {
        const at = (((y0 + y) * ky) * c.width + (x0 + x) * kx) * 4;
        out.set(d.subarray(at, at + 4), (y * width + x) * 4);
        for (let j = 0; j < ky && !uneven; j += 1) {
          for (let i = 0; i < kx && !uneven; i += 1) {
            const b = (((y0 + y) * ky + j) * c.width + (x0 + x) * kx + i) * 4;
            if (d[b] !== d[at] || d[b + 1] !== d[at + 1] || d[b + 2] !== d[at + 2]) uneven = `${x},${y}`;
          }
        }
      }
    }
    let s = '';
    for (let i = 0; i < out.length; i += 0x8000) s += String.fromCharCode.apply(null, out.subarray(i, i + 0x8000));
    return { width, height, uneven, left, top, data: btoa(s) };
  }, border);
  return { width: got.width, height: got.height, uneven: got.uneven, left: got.left, top: got.top,
    rgba: new Uint8Array(Buffer.from(got.data, 'base64')) };
}

function comparePictures(name, actual, expected) {
  if (actual.uneven) return check(false, name, `the canvas's repeat of picture pixel ${actual.uneven} is not one colour`);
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

// The server ./demo web runs (its command line, as a process of its own)
// gives regular files inside the folder to GET and HEAD from this machine,
// and nothing else: hostile requests get an error and never end it, links
// are resolved before the check, a FIFO cannot block it, a Host of another
// name is refused, HTML, JS and wasm go compressed to a browser that takes
// gzip.
if (want('server')) {
  const site = path.resolve(args.site);
  const name = path.basename(site);
  const outside = path.join(path.dirname(site), `${name}-outside.txt`);
  fs.writeFileSync(outside, 'outside\n');
  const planted = ['link-out.txt', 'link-in.html', 'fifo', 'fifo-link'].map((f) => path.join(site, f));
  for (const f of planted) fs.rmSync(f, { force: true });
  fs.symlinkSync(outside, path.join(site, 'link-out.txt'));
  fs.symlinkSync('index.html', path.join(site, 'link-in.html'));
  spawnSync('mkfifo', [path.join(site, 'fifo')]);
  fs.symlinkSync('fifo', path.join(site, 'fifo-link'));
  const child = spawn(process.execPath, [path.join(args.source, 'platform/display/web/serve.mjs'), site, '0'],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let childErr = '';
  child.stderr.on('data', (d) => { childErr += d; });
  const url = await new Promise((resolve) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(out.trim());
    });
    child.on('exit', () => resolve(null));
  });
  const port = url ? Number(new URL(url).port) : 0;
  const ask = (method, p, headers = {}) => new Promise((resolve) => {
    const req = http.request({ host: '127.0.0.1', port, path: p, method, headers: { Host: `127.0.0.1:${port}`, ...headers },
      timeout: 5000 }, (res) => {
      const parts = [];
      res.on('data', (d) => parts.push(d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(parts) }));
    });
    req.on('timeout', () => { req.destroy(); resolve({ status: 'no answer in 5 s' }); });
    req.on('error', (e) => resolve({ status: e.message }));
    req.end();
  });
  // What the server says to bytes that are no HTTP request at all (or one without a Host).
  const raw = (text) => new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1', () => socket.end(text));
    let got = '';
    socket.on('data', (d) => { got += d; });
    socket.on('close', () => resolve(got.split('\r\n')[0]));
    socket.on('error', (e) => resolve(e.message));
    socket.setTimeout(5000, () => socket.destroy());
  });
  const cases = [
    ['GET', '/', {}, 200], ['HEAD', '/index.html', {}, 200], ['GET', '/bin/cube.wasm', {}, 200],
    ['GET', '/nosuch.html', {}, 404], ['GET', `/%2e%2e%2f${name}-outside.txt`, {}, 403],
    ['GET', '/%2e%2e%2f%2e%2e%2fetc%2fpasswd', {}, 403], ['GET', '/%E0%A4%A', {}, 400], ['GET', '/%00', {}, 400],
    ['GET', '/index.html%00.png', {}, 400], ['GET', '/link-out.txt', {}, 404], ['GET', '/link-in.html', {}, 200],
    ['GET', '/fifo', {}, 404], ['GET', '/fifo-link', {}, 404], ['GET', '/bin', {}, 404],
    ['POST', '/', {}, 405], ['DELETE', '/index.html', {}, 405], ['PUT', '/x.html', {}, 405], ['OPTIONS', '/', {}, 405],
    ['GET', '/', { Host: `attacker.example:${port}` }, 403], ['GET', '/', { Host: `127.0.0.1.nip.example:${port}` }, 403],
    ['GET', '/', { Host: '127.0.0.1' }, 403], ['GET', '/', { Host: `localhost:${port}` }, 200],
  ];
  const problems = [];
  for (const [method, p, headers, want] of cases) {
    const r = await ask(method, p, headers);
    if (r.status !== want) problems.push(`${method} ${p} ${JSON.stringify(headers)}: ${r.status} (want ${want})`);
    if (want === 405 && r.headers && r.headers.allow !== 'GET, HEAD') problems.push(`${method}: Allow ${r.headers.allow}`);
  }
  // Readers of a FIFO would each hold one of the file threads until a writer comes: eight at once, then a file.
  const fifos = await Promise.all([...Array(8)].map(() => ask('GET', '/fifo')));
  const after = await ask('GET', '/index.html');
  if (fifos.some((r) => r.status !== 404) || after.status !== 200) {
    problems.push(`eight FIFO requests: ${fifos.map((r) => r.status).join(',')}, then index.html ${after.status}`);
  }
  for (const [text, want] of [['GET / HTTP/1.0\r\n\r\n', 'HTTP/1.1 403'], ['\x00\x01 garbage\r\n\r\n', 'HTTP/1.1 400'],
    [`GET /${'a'.repeat(20000)} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`, 'HTTP/1.1 431']]) {
    const line = await raw(text);
    if (!line.startsWith(want)) problems.push(`${JSON.stringify(text.slice(0, 24))}: '${line}' (want ${want})`);
  }
  // Compressed where the browser takes it, the same bytes once unpacked; as they are where it does not.
  for (const f of ['index.html', 'demo.js', 'bin/cube.wasm', 'bin/cube.js']) {
    const bytes = fs.readFileSync(path.join(site, f));
    const gz = await ask('GET', `/${f}`, { 'Accept-Encoding': 'gzip, deflate, br' });
    const plain = await ask('GET', `/${f}`);
    if (gz.headers?.['content-encoding'] !== 'gzip' || !zlib.gunzipSync(gz.body).equals(bytes) ||
        gz.body.length >= bytes.length) {
      problems.push(`${f} with gzip: ${gz.status} ${gz.headers?.['content-encoding']}, ${gz.body?.length} of ${bytes.length} bytes`);
    }
    if (plain.headers?.['content-encoding'] || !plain.body?.equals(bytes)) problems.push(`${f} without gzip is not the file`);
  }
  const alive = await ask('GET', '/');
  if (alive.status !== 200 || child.exitCode !== null) problems.push(`the server ended: ${childErr.trim()}`);
  check(url !== null && problems.length === 0, 'the server answers hostile requests with an error and keeps serving',
    problems.join('; ') || childErr);
  child.kill();
  for (const f of planted) fs.rmSync(f, { force: true });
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

// Every other program of the list (ours, any added later) at a refresh of its scripted run.
for (const p of list) {
  if (!frames.some((f) => f.program === p.name)) frames.push({ program: p.name, keys: p.run, at: 300, screenshot: false });
}
// The native capture of a refresh: its PNG file, or null when none was written.
const natives = new Map();
function nativeCapture(f) {
  const key = `${f.program}/${f.keys}/${f.at}`;
  if (!natives.has(key)) {
    const capture = fs.mkdtempSync(path.join(args.out, 'native-'));
    runNative(f.program, { DEMO_KEYS: f.keys, DEMO_CAPTURE: capture, DEMO_CAPTURE_FRAMES: `${f.at}..${f.at}` },
      dosDir(f.program));
    const pngPath = path.join(capture, `${String(f.at).padStart(6, '0')}.png`);
    natives.set(key, fs.existsSync(pngPath) ? pngPath : null);
  }
  return natives.get(key);
}

if (want('frames')) for (const f of frames) {
  const name = `${f.program} refresh ${f.at} in virtual time`;
  const pngPath = nativeCapture(f);
  if (!check(pngPath !== null, `${name}: native capture`, 'it was not written')) continue;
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
if (want('own-files')) {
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
if (want('shift-f12')) {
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
if (want('record')) for (const r of [{ program: 'starfield', keys: 'esc@150' }, { program: 'credits', keys: 'space@120' }]) {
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
if (want('stats')) {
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
if (want('real-time')) {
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
if (want('settings')) for (const c of [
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
if (want('settings')) for (const c of [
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

// The index: every program of the list, the six in the first list and ours
// in a section of their own, each with a line on what it is, a play link of
// at least 44 CSS pixels and a picture once it is on the screen (scrolled
// to, on a phone, where one program takes a row). Before a choice the index
// transfers at most 300 KB, service worker included, asks for no program's
// code, and plays a clip only for a program on the screen: stills alone
// where the user asks for reduced motion. Each is counted by a server of its
// own, in a browser context of its own (no cache, no worker yet).
if (want('index')) {
  const six = list.filter((p) => p.folder === 'programs').map((p) => p.name);
  const ours = list.filter((p) => p.folder !== 'programs').map((p) => p.name);
  for (const [name, device, calm] of [['desktop', null, false], ['phone', phone(390, 844), false],
    ['desktop asking for reduced motion', null, true]]) {
    const counted = await serve(args.site);
    const asked = [];
    const sockets = new Set();
    counted.on('connection', (socket) => sockets.add(socket));
    counted.on('request', (req) => asked.push(req.url));
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    if (device) await page.emulate(device);
    else await page.setViewport({ width: 1024, height: 800 });
    if (calm) await page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }]);
    await page.goto(`http://127.0.0.1:${counted.address().port}/`);
    await page.evaluate(() => navigator.serviceWorker.ready);
    await sleep(2000);
    const bytes = [...sockets].reduce((n, socket) => n + socket.bytesWritten, 0);
    const seen = await page.evaluate(() => [...document.querySelectorAll('.programs img')].map((img) => {
      const r = img.getBoundingClientRect();
      return { name: img.alt, src: img.getAttribute('src') || '', onScreen: r.bottom > 0 && r.top < window.innerHeight };
    }));
    const problems = [];
    if (bytes > 300 * 1024) problems.push(`${bytes} bytes before a choice`);
    if (asked.some((u) => u.startsWith('/bin/'))) problems.push(`asked for ${asked.filter((u) => u.startsWith('/bin/'))}`);
    for (const img of seen) {
      const still = `pictures/${img.name}-still.gif`;
      const clip = `pictures/${img.name}.gif`;
      const want = !img.onScreen ? (device ? '' : 'any') : calm ? still : clip;
      if (want !== 'any' && img.src !== want) problems.push(`${img.name} ${img.onScreen ? 'on' : 'off'} the screen shows '${img.src}'`);
    }
    if (calm && asked.some((u) => /^\/pictures\/[a-z0-9_]+\.gif$/.test(u))) problems.push('a clip was fetched');
    // Every entry, scrolled to: its picture loads.
    const entries = [];
    for (const selector of ['body > ul.programs > li', 'section.ours ul.programs > li']) {
      entries.push(await page.$$eval(selector, (lis) => lis.map((li) => li.querySelector('a.play').getAttribute('href'))));
    }
    const index = await page.evaluate(async () => {
      const out = [];
      for (const li of document.querySelectorAll('.programs li')) {
        li.scrollIntoView();
        const img = li.querySelector('img');
        for (let t = 0; t < 100 && !(img.complete && img.naturalWidth > 0); t += 1) await new Promise((r) => setTimeout(r, 50));
        const r = li.getBoundingClientRect();
        const play = li.querySelector('a.play').getBoundingClientRect();
        out.push({ top: r.top + window.scrollY, bottom: r.bottom + window.scrollY, picture: img.naturalWidth > 0,
          play: [play.width, play.height], text: li.querySelector('p').textContent.length,
          sideways: document.documentElement.scrollWidth > window.innerWidth });
      }
      return out;
    });
    if (entries[0].join() !== six.map((p) => `play.html?p=${p}`).join() ||
        entries[1].join() !== ours.map((p) => `play.html?p=${p}`).join()) {
      problems.push(`play links ${entries[0].join(', ')} | ours: ${entries[1].join(', ')}`);
    }
    const order = [...six, ...ours];
    index.forEach((p, i) => {
      if (!p.picture) problems.push(`${order[i]} has no picture`);
      if (p.text < 20) problems.push(`${order[i]} has no line on what it is`);
      if (p.play[0] < 44 || p.play[1] < 44) problems.push(`${order[i]}'s Play is ${p.play.join('x')}`);
      if (p.sideways) problems.push('the page scrolls sideways');
      if (device && i > 0 && p.top < index[i - 1].bottom) problems.push(`${order[i]} shares a row`);
    });
    check(problems.length === 0, `the index on the ${name}: the six, then ours apart, pictures, Play; ` +
      `${(bytes / 1024).toFixed(0)} KB before a choice`, problems.join('; '));
    await context.close();
    counted.close();
  }
}

// The index's pictures are the gallery's recordings: the still is one
// picture of it and each picture of the clip is the same picture of the
// recording, decoded by the browser (ImageDecoder) from both files.
if (want('index')) {
  const page = await browser.newPage();
  await page.goto(base);
  const problems = [];
  for (const name of listed) {
    const gallery = path.join(args.source, 'docs', `${name}.gif`);
    if (!fs.existsSync(gallery)) continue;
    const r = await page.evaluate(async (galleryB64, p) => {
      const decode = async (bytes) => {
        const d = new ImageDecoder({ data: bytes, type: 'image/gif' });
        await d.tracks.ready;
        const n = d.tracks.selectedTrack.frameCount;
        const frames = [];
        for (let i = 0; i < n; i += 1) {
          const { image } = await d.decode({ frameIndex: i });
          const c = new OffscreenCanvas(image.displayWidth, image.displayHeight);
          c.getContext('2d').drawImage(image, 0, 0);
          frames.push(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
          image.close();
        }
        return frames;
      };
      const bytesOf = async (url) => new Uint8Array(await (await fetch(url)).arrayBuffer());
      const gallery = await decode(Uint8Array.from(atob(galleryB64), (ch) => ch.charCodeAt(0)));
      const clip = await decode(await bytesOf(`pictures/${p}.gif`));
      const still = await decode(await bytesOf(`pictures/${p}-still.gif`));
      const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
      const from = gallery.length - clip.length;
      const bad = clip.findIndex((f, i) => !same(f, gallery[from + i]));
      return { gallery: gallery.length, clip: clip.length, still: still.length === 1 && same(still[0], clip[0]), bad };
    }, fs.readFileSync(gallery).toString('base64'), name);
    if (r.clip < 1 || r.bad >= 0 || !r.still) problems.push(`${name}: ${JSON.stringify(r)}`);
  }
  check(problems.length === 0, 'the index\'s stills and clips are pictures of the gallery\'s recordings', problems.join('; '));
  await page.close();
}

// ---- Desktop: no on-screen keys unless asked; an exact multiple where it fits.
if (want('desktop')) for (const c of [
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

// Sharp at sizes that are no exact multiple, counted in device pixels: the
// screenshot of a held picture, row by row and column by column through the
// middle of each picture pixel, gives every run of one colour the width it
// covers (its pure pixels, plus the share of each blended seam pixel); under
// sharp-bilinear that is the run's length times the scale within a third of
// a pixel everywhere, where the nearest fit makes runs a whole pixel wider or
// narrower. At a device pixel ratio of 2 the picture fills the area's height
// instead of keeping to a smaller exact multiple; at 1640x1240 device pixels
// 5x6 fits (1600x1200) and is taken.
function coverageErrors(shot, native, dest) {
  const sx = dest.w / native.width; const sy = dest.h / native.height;
  const px = (img, x, y) => img.rgba.subarray((y * img.width + x) * 4, (y * img.width + x) * 4 + 3);
  const errors = [];
  const measure = (n, source, device, scale, offset) => {
    // Runs of one colour in the source line, each between two others that differ enough to measure.
    let a = 0;
    while (a < n) {
      let b = a + 1;
      while (b < n && source(b).every((v, i) => v === source(a)[i])) b += 1;
      if (a > 0 && b < n) {
        const c = source(a); const l = source(a - 1); const r = source(b);
        const ch = (o) => [0, 1, 2].reduce((m, i) => (Math.abs(c[i] - o[i]) > Math.abs(c[m] - o[m]) ? i : m), 0);
        const cl = ch(l); const cr = ch(r);
        if (Math.abs(c[cl] - l[cl]) >= 48 && Math.abs(c[cr] - r[cr]) >= 48) {
          // From the device pixel at the run's middle outwards: its pure
          // pixels count whole, the first blend with a neighbour counts its
          // share of the run's colour and ends that side (where the picture
          // lands to a fraction of a pixel does not change the sum).
          const pure = (v) => [0, 1, 2].every((k) => Math.abs(v[k] - c[k]) <= 2);
          const share = (v, o, k) => {
            const t = (v[k] - o[k]) / (c[k] - o[k]);
            return t > 0 && t < 1 ? t : 0;
          };
          const mid = Math.floor(offset + ((a + b) / 2) * scale);
          const centre = device(mid);
          if (!centre) continue;
          // A run too short for a pure pixel is two blends, one to each side.
          let w = pure(centre) ? 1 : Math.max(share(centre, l, cl), share(centre, r, cr));
          for (const [step, o, k] of [[-1, l, cl], [1, r, cr]]) {
            for (let i = mid + step; ; i += step) {
              const v = device(i);
              if (!v) break;
              if (pure(v)) {
                w += 1;
                continue;
              }
              w += share(v, o, k);
              break;
            }
          }
          errors.push(Math.abs(w - (b - a) * scale));
        }
      }
      a = b;
    }
  };
  // The device line through the middle of a picture line: of those near it,
  // the one most like the picture line (where the picture lands to a fraction
  // of a pixel decides which is free of the seams across).
  const unlike = (n, source, device) => {
    let d = 0;
    for (let i = 0; i < n; i += 1) {
      const v = device(i);
      if (v) d += Math.abs(v[0] - source(i)[0]) + Math.abs(v[1] - source(i)[1]) + Math.abs(v[2] - source(i)[2]);
    }
    return d;
  };
  const middle = (y, s, limit, score) => {
    let best = -1; let bestScore = Infinity;
    for (let r = Math.floor(y * s) - 1; r <= Math.ceil((y + 1) * s); r += 1) {
      if (r < 0 || r >= limit) continue;
      const v = score(r);
      if (v < bestScore) { best = r; bestScore = v; }
    }
    return best;
  };
  for (let y = 0; y < native.height; y += 1) {
    const row = middle(y, sy, shot.height, (r) => unlike(native.width, (x) => px(native, x, y),
      (x) => px(shot, Math.min(shot.width - 1, Math.floor((x + 0.5) * sx)), r)));
    measure(native.width, (x) => px(native, x, y), (i) => (i >= 0 && i < shot.width ? px(shot, i, row) : null), sx, dest.x);
  }
  for (let x = 0; x < native.width; x += 1) {
    const col = middle(x, sx, shot.width, (c) => unlike(native.height, (y) => px(native, x, y),
      (y) => px(shot, c, Math.min(shot.height - 1, Math.floor((y + 0.5) * sy)))));
    measure(native.height, (y) => px(native, x, y), (i) => (i >= 0 && i < shot.height ? px(shot, col, i) : null), sy, dest.y);
  }
  return errors;
}
if (want('sharp')) {
  const held = [
    { program: 'starfield', keys: 'esc@700', at: 600 },
    { program: 'cube', keys: 'space@2,esc@1300', at: 1 },  // text mode: strokes one pixel wide (at two or more
    // device pixels a text pixel each way, so that each has a line of its own colour across it)
  ];
  for (const h of held) {
    const capture = fs.mkdtempSync(path.join(args.out, 'native-'));
    runNative(h.program, { DEMO_KEYS: h.keys, DEMO_CAPTURE: capture, DEMO_CAPTURE_FRAMES: `${h.at}..${h.at}` }, dosDir(h.program));
    h.native = decodePng(fs.readFileSync(path.join(capture, `${String(h.at).padStart(6, '0')}.png`)));
  }
  for (const c of [
    { width: 1280, height: 800, dpr: 1, exact: 'no', held: held[0] },
    { width: 1700, height: 1300, dpr: 1, exact: 'no', held: held[1] },  // 2.3 by 3.2 pixels a text pixel
    { width: 1280, height: 800, dpr: 2, exact: 'no', held: held[0] },
    { width: 820, height: 660, dpr: 2, exact: 'yes', held: held[0], device: [1600, 1200] },
  ]) {
    const h = c.held;
    const name = `${h.program} at ${c.width}x${c.height}, device pixel ratio ${c.dpr}`;
    const { page } = await openPage(`p=${h.program}&play=1&DEMO_DISPLAY=headless&DEMO_KEYS=${encodeURIComponent(h.keys)}` +
      `&frame=${h.at}`, { width: c.width, height: c.height, deviceScaleFactor: c.dpr });
    await waitState(page, ['held', 'error']);
    await sleep(300);
    const l = await page.evaluate(() => {
      const canvas = document.getElementById('screen');
      const r = canvas.getBoundingClientRect();
      const a = document.getElementById('area').getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height, exact: canvas.dataset.exact, areaHeight: a.height,
        dpr: window.devicePixelRatio };
    });
    // The screen settles on the held picture: two screenshots alike.
    let bytes = null;
    for (let t = 0; t < 20; t += 1) {
      const again = Buffer.from(await page.screenshot({ clip: { x: l.x, y: l.y, width: l.width, height: l.height } }));
      if (bytes && again.equals(bytes)) break;
      bytes = again;
      await sleep(250);
    }
    const shot = decodePng(bytes);
    if (process.env.DEBUG_SHARP) fs.writeFileSync(path.join(args.out, `sharp-${c.width}-${c.dpr}-${h.program}.png`), bytes);
    const dest = { x: 0, y: 0, w: shot.width, h: shot.height };
    const problems = [];
    if (l.exact !== c.exact) problems.push(`exact: ${l.exact}`);
    if (c.device && (shot.width !== c.device[0] || shot.height !== c.device[1])) problems.push(`${shot.width}x${shot.height} device pixels`);
    if (!c.device && l.height < l.areaHeight - 1) problems.push(`${l.height} of the area's ${l.areaHeight} CSS pixels high`);
    const errors = coverageErrors(shot, h.native, dest);
    const worst = Math.max(...errors);
    if (errors.length < 50 || worst > 0.34) {
      problems.push(`${errors.filter((e) => e > 0.34).length} of ${errors.length} runs off by more than a third of a ` +
        `pixel (worst ${worst.toFixed(2)})`);
    }
    check(problems.length === 0, `${name}: ${c.exact === 'yes' ? 'an exact multiple' : 'sharp-bilinear, every pixel one width'}`,
      `${problems.join('; ')} ${JSON.stringify(l)}`);
    await page.close();
  }
}

// The page's own keys never reach the program: at the cube's prompt (any
// key goes on) F12, Shift+F12 twice, F11 twice and Alt+Enter twice leave it
// waiting, while each does what it is for; then Space passes the prompt, and
// the 320x200 picture takes the same 4:3 area as the text mode did.
if (want('host-keys')) {
  const { page, downloads } = await openPage('p=cube&play=1');
  await waitState(page, ['running']);
  await page.waitForFunction(() => window.demo.presented >= 10, { timeout: 30000 });
  const seen = () => page.evaluate(() => {
    const c = document.getElementById('screen');
    const r = c.getBoundingClientRect();
    return { width: Number(c.dataset.active.split(',')[2]), fullscreen: document.fullscreenElement ? document.fullscreenElement.id : null,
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
  const title = await page.waitForFunction(() => document.getElementById('screen').dataset.active.split(',')[2] === '320',
    { timeout: 10000 })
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
    // Every control the page shows, each with whether a tap at its centre reaches it.
    controls: [...document.querySelectorAll('header a, header button, #status, #files input, #files button')]
      .filter((e) => !e.hidden && e.offsetParent !== null).map((e) => {
        const b = r(e);
        const top = document.elementFromPoint(b.x + b.width / 2, b.y + b.height / 2);
        return { label: e.textContent || e.id, id: e.id, tagName: e.tagName, ...b, reached: !!top && (top === e || e.contains(top) ||
          (top.tagName === 'LABEL' && top.contains(e))) };
      }),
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
    if (!b.reached) problems.push(`a tap on '${b.label}' reaches something else`);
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

// Phones of every size, both ways up, with touch: every control the page
// shows is on the screen, reached by a tap at its centre and under no key:
// the cube's file choice and its Play before it runs (no keys then, they
// would send nothing), then the picture and the keys while it runs; a tap on
// Play starts it. starfield the same while it runs; its on-screen Escape ends
// it and the end and "Run again" are on the screen.
function choiceProblems(l) {
  const problems = [];
  const onScreen = (b) => b.x >= 0 && b.y >= 0 && b.x + b.width <= l.view.width + 0.5 && b.y + b.height <= l.view.height + 0.5;
  if (l.keys) problems.push('on-screen keys before the program runs');
  for (const id of ['rock', 'pallette', 'start']) if (!l.controls.some((b) => b.id === id)) problems.push(`no #${id}`);
  for (const b of l.controls) {
    if (!onScreen(b)) problems.push(`'${b.label}' is off the screen`);
    if (!b.reached) problems.push(`a tap on '${b.label}' reaches something else`);
    if ((b.id === 'start' || b.tagName === 'BUTTON') && (b.width < 44 || b.height < 44)) {
      problems.push(`'${b.label}' is ${b.width}x${b.height}`);
    }
  }
  if (l.scrolls) problems.push('the page scrolls');
  return problems;
}
if (want('phones')) for (const [width, height] of phones) {
  const name = `${width}x${height}`;
  const side = width > height ? 'height' : 'width';
  {
    const { page } = await openPage('p=cube', null, phone(width, height));
    await waitState(page, ['choosing']);
    const before = await page.evaluate(layoutOf);
    const choosing = choiceProblems(before);
    await tapElement(page, '#start');
    const s = await waitState(page, ['running', 'error'], 20000).catch(() => null);
    await page.waitForFunction(() => window.demo.presented >= 5, { timeout: 30000 }).catch(() => {});
    const l = await page.evaluate(layoutOf);
    const playing = layoutProblems(l, side);
    check(choosing.length === 0 && s !== null && s.state === 'running' && playing.length === 0,
      `phone ${name}: the cube's file choice and Play on the screen, a tap on Play starts it, its keys fit`,
      `choosing: ${choosing.join('; ')}; ${JSON.stringify(s && s.state)}; running: ${playing.join('; ')} ` +
      `${JSON.stringify(before.controls)}`);
    await page.screenshot({ path: path.join(args.out, `phone-${name}-cube.png`) });
    await page.close();
  }
  const { page } = await openPage('p=starfield', null, phone(width, height));
  await waitState(page, ['running']);
  await page.waitForFunction(() => window.demo.presented >= 5, { timeout: 30000 });
  const l = await page.evaluate(layoutOf);
  const problems = layoutProblems(l, side);
  check(problems.length === 0, `phone ${name}: 4:3 picture at full ${side}, keys beside it, no scrolling`,
    `${problems.join('; ')} ${JSON.stringify(l)}`);
  await page.screenshot({ path: path.join(args.out, `phone-${name}.png`) });
  await tapElement(page, '#keys button[data-code="Escape"]');
  const s = await waitState(page, ['ended', 'error'], 10000).catch(() => null);
  const end = await page.evaluate(layoutOf);
  const hidden = end.controls.filter((b) => !(b.x >= 0 && b.y >= 0 && b.x + b.width <= end.view.width + 0.5 &&
    b.y + b.height <= end.view.height + 0.5) || !b.reached || end.buttons.some((k) => overlap(b, k))).map((b) => b.label);
  check(s !== null && s.exitCode === 0 && /exit code 0/.test(s.status) && end.controls.some((b) => b.id === 'again') &&
    hidden.length === 0, `phone ${name}: on-screen Escape ends starfield; its exit code and Run again are on the screen`,
  `${JSON.stringify(s)} off the screen, under a key or covered: ${hidden.join(', ')}`);
  await page.close();
}

// Fullscreen on a phone covers the whole page, so the keys stay in reach,
// and asks for landscape (recorded here: a headless browser has no screen to
// turn); the layout still fits, and a second tap leaves fullscreen.
if (want('phone-fullscreen')) {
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

if (want('phone-cube')) {
  const { page } = await openPage('p=cube&play=1', null, KnownDevices['iPhone 13']);
  await waitState(page, ['running']);
  // At the prompt: text mode, waiting for a key.
  await page.waitForFunction(() => window.demo.presented >= 30, { timeout: 30000 });
  const hints = () => page.evaluate(() => ['esc', 'space', 'enter'].map((k) => document.getElementById(`${k}-hint`)
    .textContent).join('|'));
  const prompt = await page.evaluate(() => ({ w: Number(document.getElementById('screen').dataset.active.split(',')[2]),
    r: window.demo.refresh, name: document.getElementById('screen').getAttribute('aria-label'),
    role: document.getElementById('screen').getAttribute('role') }));
  const atPrompt = await hints();
  await tapElement(page, '#screen');
  const title = await page.waitForFunction(() => document.getElementById('screen').dataset.active.split(',')[2] === '320',
    { timeout: 10000 })
    .then(() => true, () => false);
  check(prompt.w !== 320 && title, 'phone: a tap on the picture passes the cube\'s prompt', JSON.stringify(prompt));
  await sleep(200);
  const afterPrompt = await hints();
  check(atPrompt === 'end|any key|any key' && afterPrompt === 'end||', 'phone: the cube\'s Space and Enter say "any ' +
    'key" only while its prompt is up', `at the prompt '${atPrompt}', after it '${afterPrompt}'`);
  check(prompt.role === 'img' && prompt.name === 'cube: the emulated PC\'s screen', 'the canvas has a name',
    JSON.stringify(prompt));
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
if (want('phone-credits')) {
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
if (want('phone-linefan')) {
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
if (want('phone-msgfade')) {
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

// A frame with palettes that change part-way down and an overscan border
// (tests/web/frame_probe.cpp builds it by hand; its comment says how): each
// row shows through its own palette, the border lies around the picture in
// the margin the page leaves, and the picture keeps the size and place it has
// without one. In a copy of the page whose list has the probe too.
if (want('frame-fields')) {
  const scratch = fs.mkdtempSync(path.join(args.out, 'site-with-probe-'));
  fs.cpSync(args.site, scratch, { recursive: true });
  for (const ext of ['js', 'wasm']) fs.copyFileSync(`${args.probe}.${ext}`, path.join(scratch, 'bin', `probe.${ext}`));
  fs.rmSync(path.join(scratch, 'programs.js.gz'), { force: true });
  fs.writeFileSync(path.join(scratch, 'programs.js'),
    `window.DEMO_PROGRAMS = ${JSON.stringify([...list, { name: 'probe', folder: 'examples', keys: '' }])};\n`);
  const own = await serve(scratch);
  const page = await browser.newPage();
  await page.setViewport({ width: 1024, height: 800 });
  await page.goto(`http://127.0.0.1:${own.address().port}/play.html?p=probe&frame=0`);
  const s = await waitState(page, ['held', 'ended', 'error'], 30000).catch(() => null);
  // What the probe's frame shows, from its description.
  const expand = (v) => ((v << 2) | (v >> 4)) & 0xff;
  const rowColor = (y, i) => (y < 50 ? [i, 0, 0] : y < 120 ? [0, i, 0] : [0, 0, i]).map(expand);
  const outer = { width: 8 + 320 + 6, height: 5 + 200 + 7 };
  const expected = { width: outer.width, height: outer.height, rgba: new Uint8Array(outer.width * outer.height * 4) };
  for (let line = 0; line < outer.height; line += 1) {
    const y = line - 5;
    for (let x = 0; x < outer.width; x += 1) {
      const inside = y >= 0 && y < 200 && x >= 8 && x < 8 + 320;
      const index = inside ? (Math.floor((x - 8) / 10) + Math.floor(y / 25)) % 64 : (3 * line) % 64;
      const color = rowColor(Math.min(199, Math.max(0, y)), index);
      expected.rgba.set([...color, 255], (line * outer.width + x) * 4);
    }
  }
  if (check(s !== null && s.state === 'held', 'the hand-built frame is held', JSON.stringify(s))) {
    comparePictures('the hand-built frame: each row through its own palette, the border around it',
      await canvasRgba(page, { border: true }), expected);
    const l = await page.evaluate(() => {
      const c = document.getElementById('screen').getBoundingClientRect();
      const b = document.getElementById('border').getBoundingClientRect();
      const a = document.getElementById('area').getBoundingClientRect();
      return { c: [c.x, c.y, c.width, c.height], b: [b.x, b.y, b.width, b.height], a: [a.x, a.y, a.width, a.height] };
    });
    // The picture alone: the largest 4:3 area, centred, as without a border;
    // the border around it at the picture's scale.
    const fitW = Math.min(l.a[2], (l.a[3] * 4) / 3);
    const fitH = (fitW * 3) / 4;
    const picture = l.c;
    const want = [l.a[0] + (l.a[2] - fitW) / 2, l.a[1] + (l.a[3] - fitH) / 2, fitW, fitH];
    const sx = l.c[2] / 320; const sy = l.c[3] / 200;
    const border = [l.c[0] - 8 * sx, l.c[1] - 5 * sy, outer.width * sx, outer.height * sy];
    check(picture.every((v, i) => Math.abs(v - want[i]) <= 1.5) && l.b.every((v, i) => Math.abs(v - border[i]) <= 1.5),
      'the border lies in the margin: the picture keeps the 4:3 area a frame without one has',
      `picture at ${picture.map((v) => v.toFixed(1))}, the area's 4:3 fit ${want.map((v) => v.toFixed(1))}, ` +
      `border at ${l.b.map((v) => v.toFixed(1))}, wanted ${border.map((v) => v.toFixed(1))}`);
  }
  await page.close();
  own.close();
}

// An app: the manifest opens it fullscreen in landscape from a home screen
// and Chromium finds it installable; once a program has been opened, every
// program plays with the network gone (the server stopped and the browser
// offline), the index too. In a browser context and on a server of its own.
if (want('offline')) {
  const own = await serve(args.site);
  const sockets = new Set();
  own.on('connection', (socket) => sockets.add(socket));
  const origin = `http://127.0.0.1:${own.address().port}/`;
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.emulate(phone(844, 390));
  await page.goto(origin);
  await page.evaluate(() => navigator.serviceWorker.ready);
  const problems = [];
  const manifest = await page.evaluate(async () => (await fetch('manifest.webmanifest')).json());
  if (manifest.display !== 'fullscreen' || manifest.orientation !== 'landscape' || manifest.start_url !== 'index.html' ||
      !manifest.icons.some((i) => i.sizes === '512x512')) {
    problems.push(`manifest ${JSON.stringify(manifest)}`);
  }
  // Installable: asked of a page in the browser's own context (a private one never is).
  {
    const usual = await browser.newPage();
    await usual.goto(base);
    await usual.evaluate(() => navigator.serviceWorker.ready);
    const installable = await (await usual.createCDPSession()).send('Page.getInstallabilityErrors');
    if (installable.installabilityErrors.length) problems.push(`not installable: ${JSON.stringify(installable)}`);
    await usual.close();
  }
  await page.goto(`${origin}play.html?p=starfield`);
  await waitState(page, ['running']);
  // Every program's code is kept once one has been opened.
  const kept = await page.waitForFunction(async (n) => {
    const names = await caches.keys();
    let count = 0;
    for (const name of names) count += (await (await caches.open(name)).keys()).filter((r) => /\/bin\//.test(r.url)).length;
    return count >= n;
  }, { timeout: 60000, polling: 500 }, listed.length * 2).then(() => true, () => false);
  if (!kept) problems.push('the programs were not all kept');
  own.close();
  for (const socket of sockets) socket.destroy();
  await page.setOfflineMode(true);
  await page.goto(origin).catch((e) => problems.push(`index offline: ${e.message}`));
  const index = await page.evaluate(() => document.querySelectorAll('.programs li').length).catch(() => 0);
  if (index !== listed.length) problems.push(`the index offline shows ${index} programs`);
  for (const name of listed) {
    await page.goto(`${origin}play.html?p=${name}&play=1`).catch((e) => problems.push(`${name}: ${e.message}`));
    const s = await page.waitForFunction(() => window.demo && window.demo.presented >= 10, { timeout: 30000 })
      .then(() => page.evaluate(() => window.demo.state), () => page.evaluate(() => window.demo && window.demo.message));
    if (s !== 'running') problems.push(`${name} offline: ${s}`);
  }
  check(problems.length === 0, 'an installable app, fullscreen landscape from the home screen; offline, once a ' +
    'program was opened, the index and every program play', problems.join('; '));
  await context.close();
}

// A hidden page stops the emulated clock and costs nothing: while hidden no
// picture is drawn and the main thread does (almost) no work; seen again, the
// program goes on from the refresh it was at, not the ones the wall clock
// passed meanwhile. Hidden is played here by the document's own properties
// and event, as a browser sets them when the tab goes to the background.
if (want('hidden')) {
  const { page } = await openPage('p=starfield');
  await waitState(page, ['running']);
  await page.waitForFunction(() => window.demo.presented >= 20, { timeout: 30000 });
  const cdp = await page.createCDPSession();
  await cdp.send('Performance.enable', { timeDomain: 'timeTicks' });
  const metric = async (name) => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === name).value;
  const atHide = await page.evaluate(() => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
    document.dispatchEvent(new Event('visibilitychange'));
    return { refresh: window.demo.refresh };
  });
  await sleep(300);
  const a = await page.evaluate(() => window.demo.presented);
  const busy0 = await metric('TaskDuration');
  const wall0 = await metric('Timestamp');
  await sleep(3000);
  const busy1 = await metric('TaskDuration');
  const wall1 = await metric('Timestamp');
  const b = await page.evaluate(() => window.demo.presented);
  await page.evaluate(() => {
    delete document.hidden;
    delete document.visibilityState;
    document.dispatchEvent(new Event('visibilitychange'));
  });
  await sleep(1000);
  const after = await page.evaluate(() => ({ refresh: window.demo.refresh, presented: window.demo.presented }));
  const share = (busy1 - busy0) / (wall1 - wall0);
  check(b - a <= 1 && share < 0.01 && after.presented > b + 30 && after.refresh - atHide.refresh < 1.3 * 70 * 1.3 + 30,
    'a hidden page stops the clock and costs nothing; seen again it goes on from where it was',
    `${b - a} pictures while hidden, main thread ${(share * 100).toFixed(2)}% busy; refresh ${atHide.refresh} at ` +
    `hiding, ${after.refresh} a second after showing, ${after.presented - b} pictures then`);
  await page.close();
}

// Messages that say what is missing and what to do, in one line: a program
// whose wasm the server does not have, a page opened from a file.
if (want('messages')) {
  const scratch = fs.mkdtempSync(path.join(args.out, 'site-without-wasm-'));
  fs.cpSync(args.site, scratch, { recursive: true });
  fs.rmSync(path.join(scratch, 'bin', 'starfield.wasm'));
  fs.rmSync(path.join(scratch, 'bin', 'starfield.wasm.gz'), { force: true });
  const own = await serve(scratch);
  const page = await browser.newPage();
  const cases = [
    [`http://127.0.0.1:${own.address().port}/play.html?p=starfield`, 'bin/starfield.wasm: the server has no such file ' +
      '(HTTP 404); build the page again with ./demo web'],
    [`file://${path.resolve(args.site)}/play.html?p=starfield`, 'this page was opened from a file, where the browser ' +
      'runs no program: serve its folder with ./demo web and open the address it prints (http://127.0.0.1:8080/)'],
  ];
  const problems = [];
  for (const [url, want] of cases) {
    await page.goto(url);
    const s = await page.waitForFunction(() => window.demo && ['error', 'ended'].includes(window.demo.state),
      { timeout: 20000 }).then(() => page.evaluate(() => ({ state: window.demo.state,
      status: document.getElementById('status').textContent })), () => null);
    if (!s || s.state !== 'error' || s.status !== want) problems.push(`${url}: ${JSON.stringify(s)}`);
  }
  await page.goto(`file://${path.resolve(args.site)}/index.html`);
  const line = await page.evaluate(() => document.querySelector('.error') && document.querySelector('.error').textContent);
  if (line !== `The programs cannot run: ${cases[1][1]}.`) problems.push(`index from a file: '${line}'`);
  check(problems.length === 0, 'a missing wasm and a page opened from a file each say in one line what to do',
    problems.join('; '));
  await page.close();
  own.close();
}

// The same exactness in Firefox (driven through WebDriver BiDi): every
// program held at a refresh shows the native capture of it pixel for pixel,
// and a picture scaled to a size that is no multiple keeps every pixel one
// width.
if (want('firefox')) {
  const firefox = await puppeteer.launch({ browser: 'firefox', executablePath: args.firefox, headless: true })
    .catch((e) => check(false, 'Firefox starts', e.message) && null);
  if (firefox) {
    for (const f of frames) {
      const name = `Firefox: ${f.program} refresh ${f.at}`;
      const pngPath = nativeCapture(f);
      if (!check(pngPath !== null, `${name}: native capture`, 'it was not written')) continue;
      const page = await firefox.newPage();
      await page.setViewport({ width: 1024, height: 800 });
      await page.goto(`${base}play.html?p=${f.program}&play=1&DEMO_DISPLAY=headless&DEMO_KEYS=${encodeURIComponent(f.keys)}` +
        `&frame=${f.at}`);
      const s = await page.waitForFunction(() => window.demo && ['held', 'ended', 'error'].includes(window.demo.state),
        { timeout: 60000, polling: 100 }).then(() => page.evaluate(() => ({ ...window.demo })), () => null);
      if (check(s !== null && s.state === 'held' && s.refresh === f.at, `${name}: the page holds there`, JSON.stringify(s))) {
        comparePictures(`${name}: canvas equals the native capture`, await canvasRgba(page),
          decodePng(fs.readFileSync(pngPath)));
      }
      await page.close();
    }
    const f = frames.find((x) => x.program === 'starfield');
    const page = await firefox.newPage();
    await page.setViewport({ width: 1280, height: 800 });
    await page.goto(`${base}play.html?p=starfield&play=1&DEMO_DISPLAY=headless&DEMO_KEYS=${encodeURIComponent(f.keys)}` +
      `&frame=${f.at}`);
    await page.waitForFunction(() => window.demo && window.demo.state === 'held', { timeout: 60000, polling: 100 });
    await sleep(500);
    const l = await page.evaluate(() => {
      const r = document.getElementById('screen').getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height, exact: document.getElementById('screen').dataset.exact };
    });
    const shot = decodePng(Buffer.from(await page.screenshot({ clip: { x: l.x, y: l.y, width: l.width, height: l.height } })));
    const errors = coverageErrors(shot, decodePng(fs.readFileSync(nativeCapture(f))), { x: 0, y: 0, w: shot.width, h: shot.height });
    const worst = Math.max(...errors);
    check(l.exact === 'no' && errors.length >= 50 && worst <= 0.34,
      'Firefox: starfield at 1280x800, sharp-bilinear, every pixel one width',
      `${errors.filter((e) => e > 0.34).length} of ${errors.length} runs off by more than a third of a pixel (worst ` +
      `${worst.toFixed(2)}) ${JSON.stringify(l)}`);
    await page.close();
    // A hidden page stops the clock in Firefox too (hidden played as in Chromium's test).
    {
      const p = await firefox.newPage();
      await p.goto(`${base}play.html?p=starfield`);
      await p.waitForFunction(() => window.demo && window.demo.presented >= 20, { timeout: 60000, polling: 100 });
      const atHide = await p.evaluate(() => {
        Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
        document.dispatchEvent(new Event('visibilitychange'));
        return window.demo.refresh;
      });
      await sleep(300);
      const a = await p.evaluate(() => window.demo.presented);
      await sleep(2000);
      const b = await p.evaluate(() => window.demo.presented);
      await p.evaluate(() => {
        delete document.hidden;
        delete document.visibilityState;
        document.dispatchEvent(new Event('visibilitychange'));
      });
      await sleep(1000);
      const after = await p.evaluate(() => ({ refresh: window.demo.refresh, presented: window.demo.presented }));
      check(b - a <= 1 && after.presented > b + 30 && after.refresh - atHide < 1.3 * 70 * 1.3 + 30,
        'Firefox: a hidden page stops the clock; seen again it goes on from where it was',
        `${b - a} pictures while hidden; refresh ${atHide} at hiding, ${after.refresh} a second after showing`);
      await p.close();
    }
    await firefox.close();
  }
}

await browser.close();
server.close();
console.log(failures ? `web page test: ${failures} check(s) failed` : 'web page test: all checks passed');
process.exit(failures ? 1 : 0);
