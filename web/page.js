// The page: a MacPaint picture picked, dropped or named by ?open=URL is
// shown by vistel on the canvas #screen and converted by KORVAN into a PIC
// file that is downloaded. Nothing leaves the page.
import { Key, Program, rgbaOf, screenHeight, screenWidth } from './program.js';

const $ = (id) => document.getElementById(id);
const screen = $('screen');
const stage = $('stage');

const viewerReady = Program.load(window.vistel);
// KORVAN's module is loaded after the first screen, off its path.
function loadScript(source) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = source;
    script.onload = resolve;
    script.onerror = () => reject(new Error(`cannot load ${source}`));
    document.head.append(script);
  });
}
let converterReady = null;
const converter = () => (converterReady ??= loadScript('korvan.js').then(() => Program.load(window.korvan)));

let picture = null; // {name, bytes}: the picture the page holds
let viewer = null; // vistel's module, once loaded
let lastFrame = null; // the screen drawn last, 80 bytes a row
let bellsHeard = 0;
let screensSaved = 0;
let lastPic = null; // {name, bytes}: the PIC file KORVAN made last

// The canvas holds 640k x 400k device pixels, k the largest whole factor
// that fits the stage; a stage narrower than 640 device pixels shows k = 1
// shrunk to its width.
function fit() {
  const ratio = window.devicePixelRatio || 1;
  const across = (stage.clientWidth * ratio) / screenWidth;
  const down = (stage.clientHeight * ratio) / screenHeight;
  const factor = Math.max(1, Math.floor(Math.min(across, down)));
  if (screen.width !== screenWidth * factor) {
    screen.width = screenWidth * factor;
    screen.height = screenHeight * factor;
    if (lastFrame) paint(lastFrame);
  }
  if (across < 1) {
    screen.style.width = '100%';
    screen.style.height = 'auto';
  } else {
    screen.style.width = `${(screenWidth * factor) / ratio}px`;
    screen.style.height = `${(screenHeight * factor) / ratio}px`;
  }
}

// The screen at 640x400, lit pixels white: the picture the canvas scales,
// and the PNG file of the screen.
const screenCanvas = document.createElement('canvas');
screenCanvas.width = screenWidth;
screenCanvas.height = screenHeight;
const screenPixels = new ImageData(screenWidth, screenHeight);

function paint(frame) {
  rgbaOf(frame, screenWidth, screenHeight, screenPixels.data);
  screenCanvas.getContext('2d').putImageData(screenPixels, 0, 0);
  const context = screen.getContext('2d');
  context.imageSmoothingEnabled = false;
  context.drawImage(screenCanvas, 0, 0, screen.width, screen.height);
}

function draw(frame) {
  lastFrame = frame;
  paint(frame);
  const frames = Number(screen.dataset.frames) + 1;
  if (frames === 1) {
    screen.dataset.firstFrameMs = String(performance.now());
    screen.classList.add('shown');
    $('hint').hidden = true;
    fit();
  }
  screen.dataset.frames = String(frames);
}

// What a program printed, as it printed it (the bell shown, not printed).
function showMessages(program) {
  const text = program.output() + program.error();
  $('messages').textContent = text.replaceAll('\x07', '');
  const bells = text.split('\x07').length - 1;
  if (bells > bellsHeard) {
    const bell = $('bell');
    bell.hidden = false;
    clearTimeout(bell.timer);
    bell.timer = setTimeout(() => (bell.hidden = true), 400);
  }
  bellsHeard = bells;
}

function showEnding(command, program) {
  const ending = $('ending');
  ending.textContent = `${command} ended with exit code ${program.exitCode}`;
  ending.dataset.exitCode = String(program.exitCode);
  ending.hidden = false;
}

let framesSeen = 0;
// After each call into vistel: its new screen, its messages, its end.
function settle() {
  if (viewer.frames !== framesSeen) {
    framesSeen = viewer.frames;
    draw(viewer.frame());
  }
  showMessages(viewer);
  if (viewer.ended) {
    showEnding('vistel', viewer);
    $('again').hidden = false;
  }
}

async function view() {
  viewer = await viewerReady;
  framesSeen = 0;
  bellsHeard = 0;
  $('ending').hidden = true;
  $('again').hidden = true;
  viewer.run({ [picture.name]: picture.bytes }, [picture.name]);
  settle();
}

async function open(name, bytes) {
  picture = { name, bytes };
  $('name').textContent = name;
  document.title = `vistel - ${name}`;
  for (const id of ['pic0', 'pic1', 'png-screen']) $(id).disabled = false;
  lastPic = null;
  $('png-pic').disabled = true;
  await view();
  setTimeout(converter, 0); // KORVAN's module, ready before it is asked for
}

function press(...keys) {
  if (!viewer || viewer.ended) return;
  for (const key of keys) viewer.press(key);
  settle();
}

// The program's keys; any other key is the program's too (it rings the
// bell). Keys with Ctrl, Alt or Meta stay the browser's, but Ctrl-C.
const extendedKeys = {
  Home: 71, ArrowUp: 72, PageUp: 73, ArrowLeft: 75, ArrowRight: 77, End: 79, ArrowDown: 80, PageDown: 81,
  Insert: 82, Delete: 83, F1: 59, F2: 60, F3: 61, F4: 62, F5: 63, F6: 64, F7: 65, F8: 66, F9: 67, F10: 68,
};
const characterKeys = { Escape: 27, Enter: 13, Backspace: 8, Tab: 9 };

function keyOf(event) {
  if (event.ctrlKey && (event.key === 'c' || event.key === 'C')) return Key.character(3);
  if (event.ctrlKey || event.altKey || event.metaKey) return null;
  if (event.key in extendedKeys) return Key.extended(extendedKeys[event.key]);
  if (event.key in characterKeys) return Key.character(characterKeys[event.key]);
  if (event.key.length === 1 && event.key.charCodeAt(0) < 128) return Key.character(event.key.charCodeAt(0));
  return null;
}

document.addEventListener('keydown', (event) => {
  if (!viewer || viewer.ended || event.target instanceof HTMLInputElement) return;
  const key = keyOf(event);
  if (!key) return;
  event.preventDefault();
  press(key);
});

// The wheel: deltas summed, a notch 100 pixels or 3 lines (or a page), ten
// arrows a notch.
const arrowsANotch = 10;
let notches = 0;
screen.addEventListener(
  'wheel',
  (event) => {
    event.preventDefault();
    const perNotch = [100, 3, 1][event.deltaMode] ?? 100;
    notches += event.deltaY / perNotch;
    const keys = [];
    for (; notches >= 1; notches -= 1) keys.push(...Array(arrowsANotch).fill(Key.extended(80)));
    for (; notches <= -1; notches += 1) keys.push(...Array(arrowsANotch).fill(Key.extended(72)));
    if (keys.length) press(...keys);
  },
  { passive: false },
);

// A touch drag moves the picture with the finger: an arrow for every two
// picture rows dragged.
let touchY = null;
let rowsDragged = 0;
screen.addEventListener('touchstart', (event) => {
  touchY = event.touches[0].clientY;
  rowsDragged = 0;
});
screen.addEventListener(
  'touchmove',
  (event) => {
    if (touchY === null) return;
    event.preventDefault();
    const y = event.touches[0].clientY;
    rowsDragged += ((y - touchY) * screenHeight) / screen.getBoundingClientRect().height;
    touchY = y;
    const keys = [];
    for (; rowsDragged <= -2; rowsDragged += 2) keys.push(Key.extended(80));
    for (; rowsDragged >= 2; rowsDragged -= 2) keys.push(Key.extended(72));
    if (keys.length) press(...keys);
  },
  { passive: false },
);
screen.addEventListener('touchend', () => (touchY = null));

function download(name, blob) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

const stemOf = (name) => (name.lastIndexOf('.') > 0 ? name.slice(0, name.lastIndexOf('.')) : name);

// korvan SCALE NAME STEM; the PIC file downloaded under the name the PC
// gave it.
async function convert(scale) {
  const korvan = await converter();
  korvan.run({ [picture.name]: picture.bytes }, [String(scale), picture.name, stemOf(picture.name)]);
  bellsHeard = 0;
  showMessages(korvan);
  showEnding('korvan', korvan);
  const made = korvan.fileNames().filter((name) => name !== picture.name);
  if (korvan.exitCode !== 0 || made.length !== 1) return;
  lastPic = { name: made[0], bytes: korvan.file(made[0]) };
  $('png-pic').disabled = false;
  download(lastPic.name, new Blob([lastPic.bytes], { type: 'application/octet-stream' }));
}

function savePng(name, canvas) {
  canvas.toBlob((blob) => download(name, blob), 'image/png');
}

$('pic0').addEventListener('click', () => convert(0));
$('pic1').addEventListener('click', () => convert(1));
$('again').addEventListener('click', () => view());
$('png-screen').addEventListener('click', () => {
  if (!lastFrame) return;
  screensSaved += 1;
  savePng(`vistel-screen-${String(screensSaved).padStart(4, '0')}.png`, screenCanvas);
});
$('png-pic').addEventListener('click', async () => {
  if (!lastPic) return;
  const read = (await converter()).readPic(lastPic.bytes);
  if (read.error) {
    $('messages').textContent = read.error;
    return;
  }
  const canvas = document.createElement('canvas');
  canvas.width = read.width;
  canvas.height = read.height;
  canvas.getContext('2d').putImageData(new ImageData(rgbaOf(read.bitmap, read.width, read.height), read.width), 0, 0);
  savePng(`${stemOf(lastPic.name)}.png`, canvas);
});

async function openFile(file) {
  if (file) open(file.name, new Uint8Array(await file.arrayBuffer()));
}
$('file').addEventListener('change', (event) => openFile(event.target.files[0]));
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  stage.classList.add('dropping');
});
document.addEventListener('dragleave', () => stage.classList.remove('dropping'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  stage.classList.remove('dropping');
  openFile(event.dataTransfer.files[0]);
});
window.addEventListener('resize', fit);
fit();

// ?open=URL: a picture of the page's own origin.
const asked = new URLSearchParams(location.search).get('open');
if (asked) {
  const url = new URL(asked, location.href);
  if (url.origin !== location.origin) {
    $('messages').textContent = `Not opened: ${url.href} is not of this page's origin`;
  } else {
    fetch(url)
      .then((response) => {
        if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
        return response.arrayBuffer();
      })
      .then((bytes) => open(decodeURIComponent(url.pathname.split('/').pop()), new Uint8Array(bytes)))
      .catch((failure) => ($('messages').textContent = `Cannot open ${url.href}: ${failure.message}`));
  }
}
