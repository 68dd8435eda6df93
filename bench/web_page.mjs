// The page's figures in headless Chromium: for each program the presented
// rate over SECONDS of wall time in real time, the share of the page's main
// thread that its tasks took (the browser's own TaskDuration from the
// DevTools protocol's Performance domain, over the same stretch) and the CPU
// time of the whole browser (every process of it, from /proc) over the same
// stretch; beside starfield, a reference page that only puts a picture 70
// times a second. With --index DIR,DIR...: the bytes each folder's index
// sends before a choice (a fresh browser context, counted at the server).
//   node bench/web_page.mjs --site DIR --node DIR --chromium PATH [--seconds 20] [--programs a,b]
//   node bench/web_page.mjs --index DIR,DIR --node DIR --chromium PATH
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { serve } from '../platform/display/web/serve.mjs';

const args = { seconds: '20' };
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
// The page's own list (programs.js, made from programs.list): every program
// in its order unless --programs names some, and the keys each needs before
// its loop (those of its ending keys that do not wait for the end).
const listed = args.site
  ? JSON.parse(fs.readFileSync(path.join(args.site, 'programs.js'), 'utf8').replace(/^[^[]*/s, '').replace(/;\s*$/, ''))
  : [];
const startKeys = (name) => (listed.find((p) => p.name === name)?.ends ?? '').split(',').filter((k) => k && !k.includes('T')).join(',');
if (!args.programs) args.programs = listed.map((p) => p.name).join(',');
const puppeteer = createRequire(path.join(args.node, 'package.json'))('puppeteer-core');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const browser = await puppeteer.launch({ executablePath: args.chromium, headless: true, args: ['--no-sandbox'] });
const metric = async (cdp, name) => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === name).value;

// CPU seconds of the browser and of every process under it, by process.
const tick = 100;  // USER_HZ on Linux
function browserCpu() {
  const parent = new Map();
  const cpu = new Map();
  for (const pid of fs.readdirSync('/proc').filter((d) => /^[0-9]+$/.test(d))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(Number(pid), Number(f[1]));
      cpu.set(Number(pid), (Number(f[11]) + Number(f[12])) / tick);
    } catch { /* gone meanwhile */ }
  }
  const root = browser.process().pid;
  const ours = new Map();
  for (const [pid, seconds] of cpu) {
    for (let p = pid; p > 1 && parent.has(p); p = parent.get(p)) {
      if (p === root) {
        ours.set(pid, seconds);
        break;
      }
    }
  }
  return ours;
}
// What the browser's processes used between two samples (a process that
// ended meanwhile, a page closed before, is left out; one that began, whole).
function cpuBetween(a, b) {
  let total = 0;
  for (const [pid, seconds] of b) total += seconds - (a.get(pid) || 0);
  return total;
}

if (args.index) {
  console.log('| index | desktop 1024x800 | phone 390x844 |');
  console.log('|---|---|---|');
  for (const dir of args.index.split(',')) {
    const sizes = [];
    for (const device of [null, { viewport: { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true,
      hasTouch: true } }]) {
      const counted = await serve(dir);
      const sockets = new Set();
      counted.on('connection', (socket) => sockets.add(socket));
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      if (device) await page.emulate({ ...device, userAgent: 'Mozilla/5.0 (Linux; Android 13) Mobile' });
      else await page.setViewport({ width: 1024, height: 800 });
      await page.goto(`http://127.0.0.1:${counted.address().port}/`, { waitUntil: 'networkidle0' });
      await sleep(3000);
      sizes.push([...sockets].reduce((n, socket) => n + socket.bytesWritten, 0));
      await context.close();
      counted.close();
    }
    console.log(`| ${dir} | ${(sizes[0] / 1024).toFixed(0)} KiB | ${(sizes[1] / 1024).toFixed(0)} KiB |`);
  }
  await browser.close();
  process.exit(0);
}

const server = await serve(args.site);
const base = `http://127.0.0.1:${server.address().port}/`;

console.log('| program | presented rate | emulated rate | difference | main thread | whole browser |');
console.log('|---|---|---|---|---|---|');
// The reference, measured right after starfield: a page that does only what
// any page showing a 320x200 picture 70 times a second must (a timer to each
// refresh's deadline, a hundred points changed, the picture put into a canvas
// laid out as the play page's), and runs no program.
function referencePage() {
  const canvas = document.createElement('canvas');
  canvas.width = 320;
  canvas.height = 200;
  Object.assign(canvas.style, { position: 'absolute', left: '6px', top: '40px', width: '1012px', height: '759px',
    imageRendering: 'pixelated' });
  document.body.style.cssText = 'margin:0;background:#000';
  document.body.appendChild(canvas);
  const context = canvas.getContext('2d', { alpha: false, desynchronized: true });
  const picture = new ImageData(320, 200);
  const period = 1000 / 70.0863;
  let next = performance.now();
  window.demo = { name: 'reference', presented: 0, hz: 70.0863 };
  const tick = () => {
    for (let i = 0; i < 101; i += 1) picture.data[(Math.random() * 64000 | 0) * 4 + 1] ^= 0xff;
    context.putImageData(picture, 0, 0);
    window.demo.presented += 1;
    next += period;
    setTimeout(tick, Math.max(0, next - performance.now()));
  };
  tick();
}

const programs = args.programs.split(',');
if (programs.includes('starfield')) programs.splice(programs.indexOf('starfield') + 1, 0, 'reference');
for (const program of programs) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1024, height: 800 });
  const cdp = await page.createCDPSession();
  await cdp.send('Performance.enable', { timeDomain: 'timeTicks' });
  if (program === 'reference') {
    await page.goto('about:blank');
    await page.evaluate(referencePage);
  } else {
    // A program's loop starts past its prompt (the cube's, and its title).
    await page.goto(`${base}play.html?p=${program}&play=1${startKeys(program) ? `&DEMO_KEYS=${startKeys(program)}` : ''}`);
  }
  await page.waitForFunction(() => window.demo.presented >= (window.demo.name === 'cube' ? 700 : 70),
    { timeout: 60000, polling: 100 });
  const a = await page.evaluate(() => ({ n: window.demo.presented, t: performance.now() }));
  const busy0 = await metric(cdp, 'TaskDuration');
  const wall0 = await metric(cdp, 'Timestamp');
  const cpu0 = browserCpu();
  await sleep(Number(args.seconds) * 1000);
  const b = await page.evaluate(() => ({ n: window.demo.presented, t: performance.now() }));
  const busy1 = await metric(cdp, 'TaskDuration');
  const wall1 = await metric(cdp, 'Timestamp');
  const cpu1 = browserCpu();
  const rate = ((b.n - a.n) * 1000) / (b.t - a.t);
  const hz = await page.evaluate(() => window.demo.hz);
  console.log(`| ${program} | ${rate.toFixed(3)} Hz | ${hz.toFixed(3)} Hz | ${((rate / hz - 1) * 100).toFixed(2)}% | ` +
    `${(((busy1 - busy0) / (wall1 - wall0)) * 100).toFixed(1)}% | ${((cpuBetween(cpu0, cpu1) / (wall1 - wall0)) * 100).toFixed(1)}% |`);
  await page.close();
}
await browser.close();
server.close();
