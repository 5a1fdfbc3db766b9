// The page's targets, measured in Debian's chromium over 127.0.0.1 (a
// benchmark, not a test):
//   - the first screen drawn within 150 ms of the navigation's start;
//   - a key to its drawn frame: median under 3 ms;
//   - KORVAN at scale 1 in the page at most 2x native KORVAN's in-memory
//     conversion (converter_bench's BM_ConvertWithFilesInMemory/1), the two
//     interleaved in one run;
//   - every .wasm and .js of the site together at most 150 KB gzipped.
// Needs scripts/web --no-serve, a native build with -DBUILD_BENCHMARKS=ON
// (NATIVE_BIN, default build/bin) and tests/web's npm ci.
//   node --no-experimental-fetch bench/web/page_timings.mjs
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';

import { launchChromium, nativeBin, serve, site, siteWithCorpus } from '../../tests/web/support.mjs';

const picture = 'chipwits-ibol-ref-card-a.mac';
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const rounds = Number(process.env.ROUNDS ?? 7);

const served = siteWithCorpus();
const server = await serve(served);
const browser = await launchChromium();
const pageUrl = `${server.url}index.html?open=${encodeURIComponent(`corpus/${picture}`)}`;

async function firstScreen(page) {
  await page.goto(pageUrl);
  await page.waitForFunction(() => Number(document.querySelector('#screen').dataset.frames) >= 1, { timeout: 10000 });
  return page.$eval('#screen', (canvas) => Number(canvas.dataset.firstFrameMs));
}

// Cold: a fresh browser context (no cache) each time; warm: the same page
// loaded again.
const cold = [];
const warm = [];
for (let run = 0; run < 3 * rounds; ++run) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport({ width: 1400, height: 1000 });
  cold.push(await firstScreen(page));
  warm.push(await firstScreen(page));
  await context.close();
}

// A key's keydown to its frame on the canvas: the page handles it at once,
// so the time from the event's dispatch to the canvas's new draw.
const page = await browser.newPage();
await page.setViewport({ width: 1400, height: 1000 });
await firstScreen(page);
const keyTimes = await page.evaluate(() => {
  const canvas = document.querySelector('#screen');
  const times = [];
  for (let key = 0; key < 400; ++key) {
    const before = Number(canvas.dataset.frames);
    const start = performance.now();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: key % 40 < 20 ? 'ArrowDown' : 'ArrowUp' }));
    if (Number(canvas.dataset.frames) !== before + 1) throw new Error('a key was not drawn');
    times.push(performance.now() - start);
  }
  return times;
});

// KORVAN at scale 1: the page's module, as the page runs it, and the native
// benchmark, in turns.
await page.evaluate(async (name) => {
  const { Program } = await import('./program.js');
  await new Promise((resolve) => {
    const script = document.createElement('script');
    script.src = 'korvan.js';
    script.onload = resolve;
    document.head.append(script);
  });
  window.benchKorvan = await Program.load(window.korvan);
  window.benchPicture = new Uint8Array(await (await fetch(`corpus/${name}`)).arrayBuffer());
  // Warmed up as the native benchmark is, and past the engine's tiering up
  // of the module's hot code.
  for (let run = 0; run < 300; ++run) window.benchKorvan.run({ 'a.mac': window.benchPicture }, ['1', 'a.mac', 'a']);
}, picture);
const pageConversions = [];
const nativeConversions = [];
for (let round = 0; round < rounds; ++round) {
  pageConversions.push(
    // The page's clock is coarse (0.1 ms): a batch of runs timed whole.
    await page.evaluate(() => {
      const runs = 100;
      const start = performance.now();
      for (let run = 0; run < runs; ++run) {
        window.benchKorvan.run({ 'IBOL Ref Card A.mac': window.benchPicture }, ['1', 'IBOL Ref Card A.mac', 'IBOL Ref Card A']);
        if (window.benchKorvan.exitCode !== 0) throw new Error('the conversion failed');
      }
      return (performance.now() - start) / runs;
    }),
  );
  const report = JSON.parse(
    execFileSync(path.join(nativeBin, 'converter_bench'), [
      '--benchmark_filter=BM_ConvertWithFilesInMemory/1$',
      '--benchmark_min_time=0.3',
      '--benchmark_format=json',
    ]),
  );
  nativeConversions.push(report.benchmarks[0].real_time / 1000); // ms
}

await browser.close();
server.close();
fs.rmSync(served, { recursive: true });

const sizes = fs
  .readdirSync(site)
  .filter((file) => file.endsWith('.wasm') || file.endsWith('.js'))
  .map((file) => [file, gzipSync(fs.readFileSync(path.join(site, file)), { level: 9 }).length]);
const totalKb = sizes.reduce((sum, [, bytes]) => sum + bytes, 0) / 1024;

const ratio = median(pageConversions) / median(nativeConversions);
const rows = [
  ['first screen, cold (ms from navigation start)', median(cold).toFixed(1), `max ${Math.max(...cold).toFixed(1)}`, '<= 150'],
  ['first screen, warm (ms from navigation start)', median(warm).toFixed(1), `max ${Math.max(...warm).toFixed(1)}`, '<= 150'],
  ['key to drawn frame (ms, median of 400)', median(keyTimes).toFixed(3), `max ${Math.max(...keyTimes).toFixed(3)}`, '< 3'],
  ['korvan scale 1 in the page (ms, median of batch means)', median(pageConversions).toFixed(3), '', ''],
  ['korvan scale 1 native in memory (ms, median)', median(nativeConversions).toFixed(3), '', ''],
  ['page / native', ratio.toFixed(2), '', '<= 2'],
  ['.wasm and .js gzipped (KB)', totalKb.toFixed(1), sizes.map(([file, bytes]) => `${file} ${bytes}`).join(', '), '<= 150'],
];
for (const [what, value, note, target] of rows) console.log(`${what.padEnd(48)} ${value.padStart(9)}  ${target.padEnd(7)} ${note}`);
