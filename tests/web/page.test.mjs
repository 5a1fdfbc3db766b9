// The page in Debian's chromium, served from 127.0.0.1: the canvas holds
// native vistel's frames for the same keys, the wheel and a touch drag; the
// downloaded PIC files are native KORVAN's; the PNG files hold the screen
// and the PIC's picture.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  corpus,
  downloaded,
  haveChromium,
  haveNative,
  havePuppeteer,
  haveSite,
  launchChromium,
  litBits,
  nativeFrames,
  nativePic,
  nativePicPng,
  needs,
  pictures,
  readPng,
  serve,
  siteWithCorpus,
  temporaryFolder,
} from './support.mjs';

const ready = haveChromium && havePuppeteer && haveSite && haveNative;
let browser = null;
let server = null;
let served = null;

before(async () => {
  if (!ready) return;
  served = siteWithCorpus();
  server = await serve(served);
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  server?.close();
  if (served) fs.rmSync(served, { recursive: true });
});

function usable(t) {
  return (
    needs(t, 'chromium', haveChromium) &&
    needs(t, "puppeteer-core (npm ci in tests/web)", havePuppeteer) &&
    needs(t, 'the web build (scripts/web --no-serve)', haveSite) &&
    needs(t, 'the native build', haveNative)
  );
}

// A page at 1400x1000 CSS pixels with touch, its downloads going to a
// folder of its own.
async function newPage({ width = 1400, height = 1000, deviceScaleFactor = 1 } = {}) {
  const page = await browser.newPage();
  await page.setViewport({ width, height, deviceScaleFactor, hasTouch: true });
  const downloads = temporaryFolder();
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  return { page, downloads, errors };
}

const framesOf = (page) => page.$eval('#screen', (canvas) => Number(canvas.dataset.frames));

// Runs act and waits until the canvas has been drawn again.
async function drawnAfter(page, act) {
  const before = await framesOf(page);
  await act();
  await page.waitForFunction((n) => Number(document.querySelector('#screen').dataset.frames) > n, { timeout: 10000 }, before);
}

// The canvas read back: each k x k block of device pixels must be one
// colour; the screen as 80-byte rows, and k.
async function canvasScreen(page) {
  const { factor, bits, uniform } = await page.$eval('#screen', (canvas) => {
    const k = canvas.width / 640;
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const bits = new Array(80 * 400).fill(0);
    let uniform = Number.isInteger(k) && canvas.height === 400 * k;
    for (let y = 0; y < 400 * k && uniform; ++y) {
      for (let x = 0; x < 640 * k; ++x) {
        const at = (y * canvas.width + x) * 4;
        const corner = ((Math.floor(y / k) * k) * canvas.width + Math.floor(x / k) * k) * 4;
        if (data[at] !== data[corner] || data[at + 1] !== data[corner + 1] || data[at + 2] !== data[corner + 2]) uniform = false;
      }
    }
    for (let y = 0; y < 400; ++y) {
      for (let x = 0; x < 640; ++x) if (data[(y * k * canvas.width + x * k) * 4] >= 128) bits[y * 80 + (x >> 3)] |= 0x80 >> (x & 7);
    }
    return { factor: k, bits, uniform };
  });
  assert.ok(uniform, 'every block of the canvas is one colour');
  return { factor, frame: Uint8Array.from(bits) };
}

async function openPicture(page, picture) {
  await page.goto(`${server.url}index.html?open=${encodeURIComponent(`corpus/${picture}`)}`);
  await page.waitForFunction(() => Number(document.querySelector('#screen').dataset.frames) >= 1, { timeout: 10000 });
}

const wheelArrows = 10;
const touchArrows = 20;
// The page's actions and the keys native vistel is given for them.
const actions = [
  { name: 'Page Down', keys: ['PageDown'], act: (page) => page.keyboard.press('PageDown') },
  { name: 'End', keys: ['End'], act: (page) => page.keyboard.press('End') },
  { name: 'Home', keys: ['Home'], act: (page) => page.keyboard.press('Home') },
  {
    name: 'a wheel notch towards the user',
    keys: Array(wheelArrows).fill('ArrowDown'),
    act: async (page) => {
      const box = await (await page.$('#screen')).boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.wheel({ deltaY: 100 });
    },
  },
  {
    name: 'a touch drag upwards of 40.5 picture rows',
    keys: Array(touchArrows).fill('ArrowDown'),
    act: async (page) => {
      const box = await (await page.$('#screen')).boundingBox();
      const x = box.x + box.width / 2;
      const y = box.y + box.height / 2;
      await page.touchscreen.touchStart(x, y);
      await page.touchscreen.touchMove(x, y - (40.5 * box.height) / 400);
      await page.touchscreen.touchEnd();
    },
  },
];

describe('every corpus picture in the page', () => {
  for (const picture of pictures) {
    test(picture, async (t) => {
      if (!usable(t)) return;
      const expected = nativeFrames(picture, [...actions.flatMap((action) => action.keys), 'q']);
      const { page, downloads, errors } = await newPage();
      await openPicture(page, picture);
      const top = await canvasScreen(page);
      assert.equal(top.factor, 2);
      assert.deepEqual(top.frame, expected[0], 'the top');
      let frame = 0;
      for (const action of actions) {
        await drawnAfter(page, () => action.act(page));
        frame += action.keys.length;
        assert.deepEqual((await canvasScreen(page)).frame, expected[frame], action.name);
      }

      const bytes = fs.readFileSync(path.join(corpus, picture));
      for (const scale of [0, 1]) {
        const native = nativePic(bytes, picture, scale);
        await page.click(`#pic${scale}`);
        assert.deepEqual(await downloaded(downloads, native.name), native.bytes, `the PIC file at scale ${scale}`);
        fs.rmSync(path.join(downloads, native.name));
        if (scale === 1) {
          await page.click('#png-pic');
          const png = readPng(await downloaded(downloads, native.name.replace(/\.pic$/, '.png')));
          assert.deepEqual(litBits(png), litBits(nativePicPng(native.bytes)), 'the PIC as PNG');
        }
      }
      await page.click('#png-screen');
      const screenPng = readPng(await downloaded(downloads, 'vistel-screen-0001.png'));
      assert.deepEqual([screenPng.width, screenPng.height], [640, 400]);
      assert.deepEqual(litBits(screenPng), expected[frame], 'the screen as PNG');
      assert.deepEqual(errors, []);
      await page.close();
      fs.rmSync(downloads, { recursive: true });
    });
  }
});

test('Q ends vistel with its code shown and the last screen kept; View again starts it anew', async (t) => {
  if (!usable(t)) return;
  const picture = pictures[0];
  const expected = nativeFrames(picture, ['End', 'q']);
  const { page } = await newPage();
  await openPicture(page, picture);
  await drawnAfter(page, () => page.keyboard.press('End'));
  await page.keyboard.press('q');
  await page.waitForSelector('#again:not([hidden])');
  assert.equal(await page.$eval('#ending', (ending) => ending.dataset.exitCode), '0');
  assert.match(await page.$eval('#ending', (ending) => ending.textContent), /exit code 0/);
  assert.deepEqual((await canvasScreen(page)).frame, expected[1]);
  await drawnAfter(page, () => page.click('#again'));
  assert.deepEqual((await canvasScreen(page)).frame, expected[0]);
  assert.equal(await page.$eval('#ending', (ending) => ending.hidden), true);
  await page.close();
});

test('any other key rings the bell, shown on the page', async (t) => {
  if (!usable(t)) return;
  const { page } = await newPage();
  await openPicture(page, pictures[0]);
  await drawnAfter(page, () => page.keyboard.press('x'));
  assert.equal(await page.$eval('#bell', (bell) => bell.hidden), false);
  await page.close();
});

test('a picked file that is not a picture shows KORVAN\'s message and code, and nothing is downloaded', async (t) => {
  if (!usable(t)) return;
  const { page, downloads } = await newPage();
  await page.goto(`${server.url}index.html`);
  const notes = path.join(temporaryFolder(), 'notes.txt');
  fs.writeFileSync(notes, 'not a picture\n');
  await (await page.$('#file')).uploadFile(notes);
  await page.waitForFunction(() => !document.querySelector('#pic0').disabled);
  await page.click('#pic0');
  await page.waitForFunction(() => document.querySelector('#ending').textContent.startsWith('korvan'));
  assert.match(await page.$eval('#messages', (messages) => messages.textContent), /Invalid MacPaint picture file/);
  assert.equal(await page.$eval('#ending', (ending) => ending.dataset.exitCode), '1');
  assert.equal(await page.$eval('#png-pic', (button) => button.disabled), true);
  assert.deepEqual(fs.readdirSync(downloads), []);
  await page.close();
});

test('a dropped picture is shown', async (t) => {
  if (!usable(t)) return;
  const picture = pictures[1];
  const expected = nativeFrames(picture, ['q']);
  const { page } = await newPage();
  await page.goto(`${server.url}index.html`);
  const bytes = [...fs.readFileSync(path.join(corpus, picture))];
  await drawnAfter(page, () =>
    page.evaluate(
      (name, contents) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array(contents)], name));
        document.querySelector('#stage').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
      },
      picture,
      bytes,
    ),
  );
  assert.deepEqual((await canvasScreen(page)).frame, expected[0]);
  assert.equal(await page.$eval('#name', (name) => name.textContent), picture);
  await page.close();
});

// The canvas's factor: the largest whole one that fits the stage in device
// pixels; below 640 device pixels, 1 shrunk to the page's width.
const fits = [
  { viewport: { width: 1400, height: 1000, deviceScaleFactor: 1 }, factor: 2, shrunk: false },
  { viewport: { width: 1400, height: 1000, deviceScaleFactor: 2 }, factor: 4, shrunk: false },
  { viewport: { width: 700, height: 600, deviceScaleFactor: 1 }, factor: 1, shrunk: false },
  { viewport: { width: 400, height: 700, deviceScaleFactor: 1 }, factor: 1, shrunk: true },
];
for (const { viewport, factor, shrunk } of fits) {
  test(`at ${viewport.width}x${viewport.height} CSS pixels of ${viewport.deviceScaleFactor} device pixels, the factor is ${factor}`, async (t) => {
    if (!usable(t)) return;
    const { page } = await newPage(viewport);
    await openPicture(page, pictures[0]);
    const { factor: shown } = await canvasScreen(page);
    assert.equal(shown, factor);
    const cssWidth = await page.$eval('#screen', (canvas) => canvas.getBoundingClientRect().width);
    if (shrunk) assert.ok(cssWidth * viewport.deviceScaleFactor < 640);
    else assert.equal(cssWidth * viewport.deviceScaleFactor, 640 * factor);
    await page.close();
  });
}
