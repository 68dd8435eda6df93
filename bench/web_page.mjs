// The page's figures in headless Chromium: for each program the presented
// rate over SECONDS of wall time in real time, and the share of the page's
// main thread that its tasks took (the browser's own TaskDuration from the
// DevTools protocol's Performance domain, over the same stretch).
//   node bench/web_page.mjs --site DIR --node DIR --chromium PATH [--seconds 20] [--programs a,b]
import { createRequire } from 'node:module';
import path from 'node:path';
import { serve } from '../tests/web/serve.mjs';

const args = { seconds: '20', programs: 'cube,dotsphere,msgfade,linefan,starfield,credits' };
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const puppeteer = createRequire(path.join(args.node, 'package.json'))('puppeteer-core');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const server = await serve(args.site);
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await puppeteer.launch({ executablePath: args.chromium, headless: true, args: ['--no-sandbox'] });
const metric = async (cdp, name) => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === name).value;

console.log('| program | presented rate | emulated rate | difference | main thread |');
console.log('|---|---|---|---|---|');
for (const program of args.programs.split(',')) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1024, height: 800 });
  const cdp = await page.createCDPSession();
  await cdp.send('Performance.enable', { timeDomain: 'timeTicks' });
  // The cube's render loop starts past its prompt and its title.
  await page.goto(`${base}play.html?p=${program}&play=1${program === 'cube' ? '&DEMO_KEYS=space@2' : ''}`);
  await page.waitForFunction(() => window.demo.presented >= (window.demo.name === 'cube' ? 700 : 70),
    { timeout: 60000, polling: 100 });
  const a = await page.evaluate(() => ({ n: window.demo.presented, t: performance.now() }));
  const busy0 = await metric(cdp, 'TaskDuration');
  const wall0 = await metric(cdp, 'Timestamp');
  await sleep(Number(args.seconds) * 1000);
  const b = await page.evaluate(() => ({ n: window.demo.presented, t: performance.now() }));
  const busy1 = await metric(cdp, 'TaskDuration');
  const wall1 = await metric(cdp, 'Timestamp');
  const rate = ((b.n - a.n) * 1000) / (b.t - a.t);
  const hz = await page.evaluate(() => window.demo.hz);
  console.log(`| ${program} | ${rate.toFixed(3)} Hz | ${hz.toFixed(3)} Hz | ${((rate / hz - 1) * 100).toFixed(2)}% | ` +
    `${(((busy1 - busy0) / (wall1 - wall0)) * 100).toFixed(1)}% |`);
  await page.close();
}
await browser.close();
server.close();
