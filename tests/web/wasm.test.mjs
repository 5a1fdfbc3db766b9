// The WebAssembly modules alone, in Node: vistel's screens and KORVAN's PIC
// files for every corpus picture equal the native programs'.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';

import { Key, Program } from '../../web/program.js';
import { corpus, haveNative, haveSite, keyBytes, nativeFrames, nativePic, needs, pictures, site } from './support.mjs';

const require = createRequire(import.meta.url);
const load = (name) => Program.load(require(path.join(site, `${name}.js`)));

const keyOf = (name) => (keyBytes[name].length === 2 ? Key.extended(keyBytes[name][1]) : Key.character(keyBytes[name][0]));
const keys = ['PageDown', 'End', 'PageUp', 'ArrowUp', 'Home', 'ArrowDown'];

test('vistel in WebAssembly shows every corpus picture as native vistel does, key by key', async (t) => {
  if (!needs(t, 'the web build (scripts/web --no-serve)', haveSite) || !needs(t, 'the native build', haveNative)) return;
  const vistel = await load('vistel');
  for (const picture of pictures) {
    const expected = nativeFrames(picture, [...keys, 'q']);
    vistel.run({ [picture]: fs.readFileSync(path.join(corpus, picture)) }, [picture]);
    const shown = [vistel.frame()];
    for (const key of keys) {
      vistel.press(keyOf(key));
      shown.push(vistel.frame());
    }
    assert.equal(vistel.frames, keys.length + 1, picture);
    vistel.press(keyOf('q'));
    assert.ok(vistel.ended, picture);
    assert.equal(vistel.exitCode, 0, picture);
    assert.equal(expected.length, shown.length, picture);
    shown.forEach((frame, index) => assert.deepEqual(frame, expected[index], `${picture}, frame ${index}`));
  }
});

test('KORVAN in WebAssembly writes every corpus picture as native KORVAN does, at both scales', async (t) => {
  if (!needs(t, 'the web build (scripts/web --no-serve)', haveSite) || !needs(t, 'the native build', haveNative)) return;
  const korvan = await load('korvan');
  const name = 'IBOL Ref Card A.mac';
  for (const picture of pictures) {
    const bytes = fs.readFileSync(path.join(corpus, picture));
    for (const scale of [0, 1]) {
      const expected = nativePic(bytes, name, scale);
      korvan.run({ [name]: bytes }, [String(scale), name, 'IBOL Ref Card A']);
      assert.equal(korvan.exitCode, 0, `${picture} at scale ${scale}: ${korvan.output()}`);
      const made = korvan.fileNames().filter((file) => file !== name);
      assert.deepEqual(made, [expected.name], picture);
      assert.deepEqual(Buffer.from(korvan.file(made[0])), expected.bytes, `${picture} at scale ${scale}`);
      const read = korvan.readPic(korvan.file(made[0]));
      assert.equal(read.error, undefined);
      assert.deepEqual([read.width, read.height], scale === 0 ? [576, 720] : [1152, 1440]);
    }
  }
});

test('KORVAN in WebAssembly refuses a file that is not a picture with its message and code', async (t) => {
  if (!needs(t, 'the web build (scripts/web --no-serve)', haveSite)) return;
  const korvan = await load('korvan');
  korvan.run({ 'notes.txt': new TextEncoder().encode('not a picture\n') }, ['0', 'notes.txt', 'notes']);
  assert.equal(korvan.exitCode, 1);
  assert.match(korvan.output(), /Invalid MacPaint picture file\r\n$/);
  assert.deepEqual(korvan.fileNames(), ['notes.txt']);
});
