// What the page's tests share: the native programs' answers to hold the
// page against, a PNG reader, the site served on 127.0.0.1, and Debian's
// chromium.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { inflateSync } from 'node:zlib';

export const root = path.resolve(import.meta.dirname, '../..');
export const nativeBin = path.resolve(process.env.NATIVE_BIN ?? path.join(root, 'build/bin'));
export const site = path.resolve(process.env.WEB_SITE ?? path.join(root, 'build-web/site'));
export const corpus = path.join(root, 'tests/corpus');
export const pictures = fs.readdirSync(corpus).filter((name) => name.endsWith('.mac')).sort();
export const chromium = process.env.CHROMIUM ?? '/usr/bin/chromium';

// Skips the test (t, node's test context) with a message where a tool is
// missing; under CI that fails it.
export function needs(t, what, present) {
  if (present) return true;
  if (process.env.CI) throw new Error(`${what} is missing`);
  t.skip(`${what} is missing`);
  return false;
}

export const haveNative = fs.existsSync(path.join(nativeBin, 'vistel')) && fs.existsSync(path.join(nativeBin, 'korvan'));
export const haveSite = fs.existsSync(path.join(site, 'vistel.wasm')) && fs.existsSync(path.join(site, 'korvan.wasm'));
export const haveChromium = fs.existsSync(chromium);
export const havePuppeteer = fs.existsSync(path.join(import.meta.dirname, 'node_modules/puppeteer-core'));

// A folder of the run's own, removed when the process ends.
const folders = [];
process.on('exit', () => {
  for (const folder of folders) fs.rmSync(folder, { recursive: true, force: true });
});
export function temporaryFolder() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'page-test-'));
  folders.push(folder);
  return folder;
}

// The environment of a native run, without the variables that choose a
// display or a multiplexer.
function nativeEnvironment(extra) {
  const environment = { ...process.env, ...extra };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'SDL_VIDEODRIVER', 'TMUX', 'STY', 'PC_MEMORY_KB']) {
    delete environment[name];
  }
  return environment;
}

// DOS key codes: what the page's keys stand for on the native frames
// display's standard input.
export const keyBytes = {
  Home: [0, 71], ArrowUp: [0, 72], PageUp: [0, 73], End: [0, 79], ArrowDown: [0, 80], PageDown: [0, 81], q: [113],
};

// Native vistel's frames for these keys (names of keyBytes), the picture
// given under its name: every frame, as 80-byte rows.
export function nativeFrames(picture, keys) {
  const folder = temporaryFolder();
  fs.copyFileSync(path.join(corpus, picture), path.join(folder, picture));
  const input = Buffer.from(keys.flatMap((key) => keyBytes[key]));
  execFileSync(path.join(nativeBin, 'vistel'), [picture], {
    cwd: folder,
    input,
    env: nativeEnvironment({ PC_DISPLAY: 'frames:frames' }),
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  const names = fs.readdirSync(path.join(folder, 'frames')).sort();
  const frames = names.map((name) => litBits(readPng(fs.readFileSync(path.join(folder, 'frames', name)))));
  fs.rmSync(folder, { recursive: true });
  return frames;
}

// Native korvan's PIC file: korvan SCALE NAME STEM in a folder holding the
// picture as NAME; {name, bytes} of the file it made, or null.
export function nativePic(pictureBytes, name, scale) {
  const folder = temporaryFolder();
  fs.writeFileSync(path.join(folder, name), pictureBytes);
  const stem = name.lastIndexOf('.') > 0 ? name.slice(0, name.lastIndexOf('.')) : name;
  let made = null;
  try {
    execFileSync(path.join(nativeBin, 'korvan'), [String(scale), name, stem], {
      cwd: folder,
      env: nativeEnvironment({}),
      stdio: 'ignore',
    });
    const names = fs.readdirSync(folder).filter((file) => file !== name);
    if (names.length === 1) made = { name: names[0], bytes: fs.readFileSync(path.join(folder, names[0])) };
  } catch {
    made = null;
  }
  fs.rmSync(folder, { recursive: true });
  return made;
}

// The PIC file's picture as native pic2png writes it, read back.
export function nativePicPng(picBytes) {
  const folder = temporaryFolder();
  fs.writeFileSync(path.join(folder, 'p.pic'), picBytes);
  execFileSync(path.join(nativeBin, 'pic2png'), ['p.pic', 'p.png'], { cwd: folder, stdio: 'ignore' });
  const image = readPng(fs.readFileSync(path.join(folder, 'p.png')));
  fs.rmSync(folder, { recursive: true });
  return image;
}

// A PNG file's pixels: {width, height, lit(x, y)}, lit being a white pixel
// (at least half bright). Grey, RGB or RGBA of 1 or 8 bits, not interlaced.
export function readPng(file) {
  if (file.readUInt32BE(0) !== 0x89504e47) throw new Error('not a PNG file');
  let at = 8;
  let header = null;
  const data = [];
  while (at < file.length) {
    const length = file.readUInt32BE(at);
    const type = file.toString('latin1', at + 4, at + 8);
    const body = file.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      header = { width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8], colour: body[9], interlace: body[12] };
    }
    if (type === 'IDAT') data.push(body);
    at += 12 + length;
  }
  const { width, height, depth, colour, interlace } = header;
  const channels = { 0: 1, 2: 3, 6: 4 }[colour];
  if (!channels || interlace !== 0 || (depth !== 1 && depth !== 8)) throw new Error('a PNG file of a kind not read here');
  const rowBytes = Math.ceil((width * channels * depth) / 8);
  const step = Math.max(1, (channels * depth) / 8);
  const raw = inflateSync(Buffer.concat(data));
  const rows = Buffer.alloc(rowBytes * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (rowBytes + 1)];
    const line = raw.subarray(y * (rowBytes + 1) + 1, (y + 1) * (rowBytes + 1));
    for (let x = 0; x < rowBytes; ++x) {
      const left = x >= step ? rows[y * rowBytes + x - step] : 0;
      const up = y > 0 ? rows[(y - 1) * rowBytes + x] : 0;
      const upLeft = y > 0 && x >= step ? rows[(y - 1) * rowBytes + x - step] : 0;
      const paeth = () => {
        const p = left + up - upLeft;
        const [a, b, c] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - upLeft)];
        return a <= b && a <= c ? left : b <= c ? up : upLeft;
      };
      const predicted = [0, left, up, (left + up) >> 1, paeth()][filter];
      rows[y * rowBytes + x] = (line[x] + predicted) & 0xff;
    }
  }
  const lit = (x, y) =>
    depth === 1 ? (rows[y * rowBytes + (x >> 3)] >> (7 - (x & 7))) & 1 : rows[y * rowBytes + x * channels] >= 128 ? 1 : 0;
  return { width, height, lit };
}

// A picture's lit pixels packed a bit each, rows top first, the most
// significant bit leftmost (as the PC's frames and PIC bitmaps are).
export function litBits({ width, height, lit }) {
  const rowBytes = Math.ceil(width / 8);
  const bits = new Uint8Array(rowBytes * height);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) if (lit(x, y)) bits[y * rowBytes + (x >> 3)] |= 0x80 >> (x & 7);
  }
  return bits;
}

// Serves folder on 127.0.0.1 with python's http.server, on a port it
// chooses; {url, close}.
export async function serve(folder) {
  const server = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '--directory', folder, '0'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const port = await new Promise((resolve, reject) => {
    let said = '';
    const timer = setTimeout(() => reject(new Error('the server did not start')), 10000);
    server.stdout.on('data', (chunk) => {
      said += chunk;
      const match = said.match(/port (\d+)/);
      if (match) {
        clearTimeout(timer);
        resolve(Number(match[1]));
      }
    });
    server.on('exit', () => reject(new Error('the server ended')));
  });
  process.on('exit', () => server.kill()); // also when the run ends without closing it
  return { url: `http://127.0.0.1:${port}/`, close: () => server.kill() };
}

// The site and the corpus in one folder, as a static host would serve them.
export function siteWithCorpus() {
  const folder = temporaryFolder();
  for (const file of fs.readdirSync(site)) fs.copyFileSync(path.join(site, file), path.join(folder, file));
  fs.mkdirSync(path.join(folder, 'corpus'));
  for (const picture of pictures) fs.copyFileSync(path.join(corpus, picture), path.join(folder, 'corpus', picture));
  return folder;
}

export async function launchChromium() {
  const { default: puppeteer } = await import('puppeteer-core');
  const rootArguments = process.getuid?.() === 0 ? ['--no-sandbox'] : [];
  return puppeteer.launch({ executablePath: chromium, headless: true, args: [...rootArguments, '--disable-gpu'] });
}

// Waits for a file to appear whole in folder (Chromium writes a
// .crdownload first); its bytes. Bounded.
export async function downloaded(folder, name) {
  for (let tries = 0; tries < 200; ++tries) {
    const file = path.join(folder, name);
    if (fs.existsSync(file) && !fs.readdirSync(folder).some((entry) => entry.endsWith('.crdownload'))) {
      return fs.readFileSync(file);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`${name} was not downloaded; the folder holds ${fs.readdirSync(folder).join(', ')}`);
}
