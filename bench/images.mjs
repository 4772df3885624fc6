// Local images through the "qelimg" scheme in the real program's window under
// WebDriver: 40 noise PNGs of 5 MB each (written once per run) put into the
// page together, timed in the page until every one has loaded and until all
// are decoded and painted; the program's peak resident memory meanwhile (its
// VmHWM, reset before each round, and VmRSS sampled every 10 ms); `cat` of the
// same files in the same run; and the program's memory a moment after the
// images are gone, against its memory before the first round. Prints figures
// only.
/* global document, requestAnimationFrame */
import { execFileSync } from 'node:child_process';
import { readFileSync, realpathSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { By, until } from '../e2e/node_modules/selenium-webdriver/index.js';
import { makeProfile, startApp } from '../e2e/lib/driver.mjs';
import { noisePng } from '../e2e/lib/png.mjs';
import { inPage } from './lib/inPage.mjs';
import { memoryOf, programPid, webProcessPid } from './lib/processes.mjs';

const COUNT = Number(process.env.IMAGES_BENCH_COUNT ?? 40);
const BYTES = Number(process.env.IMAGES_BENCH_MB ?? 5) * 1e6;
const ROUNDS = Number(process.env.IMAGES_BENCH_ROUNDS ?? 3);
const PAGE_LOAD_MS = 30_000;
const SCRIPT_MS = 300_000;
// Time for the program to hand back what a round took before its memory is read.
const SETTLE_MS = 3_000;
const ALLOWED_GROWTH_MB = 50;

// ---- the images ----

/** A noise PNG 1000 px wide, tall enough for about `bytes` bytes, stored without compression. */
function noisePicture(bytes) {
  const width = 1000;
  const height = Math.floor(bytes / (1 + width * 3));
  return { png: noisePng(width, height, 0), width, height };
}

// ---- the program's process ----

const statusMb = (pid, field) =>
  Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`${field}:\\s+(\\d+) kB`))?.[1] ?? NaN) / 1024;

/** Resets the process's VmHWM to its current resident size; false where the kernel does not allow it. */
function resetPeak(pid) {
  try {
    writeFileSync(`/proc/${pid}/clear_refs`, '5');
    return true;
  } catch {
    return false;
  }
}

/** Samples VmRSS every 10 ms until stopped; stop() answers the largest value seen. */
function sampleRss(pid) {
  let peak = statusMb(pid, 'VmRSS');
  const timer = setInterval(() => {
    peak = Math.max(peak, statusMb(pid, 'VmRSS'));
  }, 10);
  return () => {
    clearInterval(timer);
    return Math.max(peak, statusMb(pid, 'VmRSS'));
  };
}

/** CPU seconds (user + system) a process has used so far. */
function cpuSeconds(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

// ---- in the page ----

/** Puts every image into the page at once; times until all have loaded and until all are decoded and painted. */
async function pageShow(urls) {
  const painted = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const box = document.createElement('div');
  box.id = 'images-bench';
  box.style.cssText = 'position:fixed;inset:0;z-index:100000;display:flex;flex-wrap:wrap;align-content:flex-start;background:#fff';
  document.body.append(box);
  const t0 = performance.now();
  const images = urls.map((url) => {
    const img = document.createElement('img');
    img.style.cssText = 'width:60px;height:100px;object-fit:cover';
    const settled = new Promise((resolve) => {
      img.addEventListener('load', () => resolve(true), { once: true });
      img.addEventListener('error', () => resolve(false), { once: true });
    });
    img.src = url;
    box.append(img);
    return { img, settled };
  });
  const loaded = (await Promise.all(images.map((i) => i.settled))).filter(Boolean).length;
  const loadMs = performance.now() - t0;
  await Promise.all(images.map(({ img }) => img.decode().catch(() => undefined)));
  await painted();
  const shownMs = performance.now() - t0;
  const sizes = new Set(images.map(({ img }) => `${img.naturalWidth}x${img.naturalHeight}`));
  return { loaded, loadMs, shownMs, sizes: [...sizes] };
}

async function pageClear() {
  document.getElementById('images-bench')?.remove();
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
}

// ---- the run ----

const [dir] = process.argv.slice(2);
if (!dir) throw new Error('usage: node bench/images.mjs <empty folder>');
const folder = path.join(realpathSync(dir), 'images');
execFileSync('mkdir', ['-p', folder]);
const files = [];
let made;
for (let i = 1; i <= COUNT; i++) {
  made = noisePicture(BYTES);
  const file = path.join(folder, `noise ${i}.png`);
  writeFileSync(file, made.png);
  files.push(file);
}
const fileBytes = made.png.length;

const profile = await makeProfile();
const app = await startApp({ profile });
const rounds = [];
let before;
let peakReset = true;
try {
  const { driver } = app;
  await driver.wait(until.elementLocated(By.id('app-title')), PAGE_LOAD_MS);
  await driver.manage().setTimeouts({ script: SCRIPT_MS });
  const pid = programPid(profile.dir);
  await delay(SETTLE_MS);
  before = { app: statusMb(pid, 'VmRSS'), web: memoryOf(profile.dir).web };
  for (let round = 1; round <= ROUNDS; round++) {
    const t0 = performance.now();
    execFileSync('cat', files, { stdio: ['ignore', 'ignore', 'inherit'], maxBuffer: 0 });
    const catMs = performance.now() - t0;

    peakReset = resetPeak(pid) && peakReset;
    const stop = sampleRss(pid);
    const web0 = webProcessPid(pid);
    const cpu0 = { app: cpuSeconds(pid), web: web0 ? cpuSeconds(web0) : NaN };
    // A query of its own per round, so nothing of an earlier round is reused; the scheme ignores it.
    const urls = files.map((f) => `qelimg://localhost/${encodeURIComponent(f)}?round=${round}`);
    const shown = await inPage(driver, pageShow, urls);
    const sampled = stop();
    const cpu = { app: cpuSeconds(pid) - cpu0.app, web: web0 ? cpuSeconds(web0) - cpu0.web : NaN };
    const hwm = statusMb(pid, 'VmHWM');
    const web = memoryOf(profile.dir).web;
    if (shown.loaded !== COUNT) throw new Error(`only ${shown.loaded} of ${COUNT} images loaded`);
    if (shown.sizes.length !== 1 || shown.sizes[0] !== `${made.width}x${made.height}`) {
      throw new Error(`the images came out as ${shown.sizes.join(', ')}, not ${made.width}x${made.height}`);
    }

    await inPage(driver, pageClear);
    await delay(SETTLE_MS);
    rounds.push({ ...shown, catMs, cpu, sampled, hwm, web, after: statusMb(pid, 'VmRSS'), webAfter: memoryOf(profile.dir).web });
  }
} finally {
  await app.stop();
  await profile.remove();
}

// ---- the figures ----

const mb = (n) => `${n.toFixed(1)} MB`;
const ms = (n) => `${n.toFixed(0)} ms`;
const total = (fileBytes * COUNT) / 1e6;
console.log(
  `Local images through the qelimg scheme in the real window (WebKitGTK): ${COUNT} noise PNGs of ${(fileBytes / 1e6).toFixed(2)} MB ` +
    `(${made.width} × ${made.height} px), ${total.toFixed(0)} MB in all, put into the page together; ${ROUNDS} round(s) in one program start`,
);
console.log('all loaded: every load event, timed in the page; all shown: every image decoded and two frames painted after');
console.log(
  `program peak: its VmHWM${peakReset ? ' (reset before each round)' : ' (could not be reset: since start)'} and its VmRSS sampled every 10 ms; ` +
    `after: VmRSS ${SETTLE_MS / 1000} s after the images left the page`,
);
console.log('');
console.log(`before the first round: program ${mb(before.app)}, web process ${mb(before.web)}`);
const widths = [8, 14, 14, 14, 20, 20, 22, 16, 20];
const line = (cols) =>
  console.log(
    cols
      .map((c, i) => String(c).padEnd(widths[i] ?? 0))
      .join('')
      .trimEnd(),
  );
line([
  'round',
  'all loaded',
  'all shown',
  'cat (files)',
  'CPU program / web',
  'program peak HWM',
  'program peak sampled',
  'program after',
  'web process peak/after',
]);
for (const [i, r] of rounds.entries()) {
  line([
    i + 1,
    ms(r.loadMs),
    ms(r.shownMs),
    ms(r.catMs),
    `${r.cpu.app.toFixed(2)} / ${r.cpu.web.toFixed(2)} s`,
    mb(r.hwm),
    mb(r.sampled),
    mb(r.after),
    `${mb(r.web)} / ${mb(r.webAfter)}`,
  ]);
}
const last = rounds[rounds.length - 1];
const growth = last.after - before.app;
console.log('');
console.log(
  `program memory after the last round against before the first: ${growth >= 0 ? '+' : ''}${mb(growth)} — ` +
    `${growth <= ALLOWED_GROWTH_MB ? 'within' : 'NOT within'} ${ALLOWED_GROWTH_MB} MB`,
);
