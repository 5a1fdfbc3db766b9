// A DOS program of the page: one WebAssembly module (vistel.js or
// korvan.js, made by emscripten) and the calls it answers (page_exports.cpp).
// The same in the page and in Node.

const encoder = new TextEncoder();
const decoder = new TextDecoder();

export const screenWidth = 640;
export const screenHeight = 400;

// The key codes DOS function 08h gives: a character, or 0 and a scan code.
export const Key = {
  character: (code) => [0, code],
  extended: (scan) => [1, scan],
  ctrlBreak: () => [2, 0],
};

export class Program {
  constructor(module) {
    this.module = module;
  }

  // Loads the module from its factory (the function vistel.js or korvan.js
  // defines).
  static async load(factory, options = {}) {
    return new Program(await factory(options));
  }

  put(bytes) {
    const at = this.module._page_buffer(bytes.length);
    this.module.HEAPU8.set(bytes, at);
  }

  answer() {
    const m = this.module;
    const at = m._page_answer();
    return m.HEAPU8.slice(at, at + m._page_answer_bytes());
  }

  // A fresh machine with these files ({name: bytes}) and these words on its
  // command line; runs until the program ends or waits for a key.
  run(files, words) {
    const m = this.module;
    m._page_reset();
    for (const [name, contents] of Object.entries(files)) {
      const nameBytes = encoder.encode(name);
      const at = m._page_buffer(nameBytes.length + contents.length);
      m.HEAPU8.set(nameBytes, at);
      m.HEAPU8.set(contents, at + nameBytes.length);
      m._page_add_file(nameBytes.length);
    }
    for (const word of words) {
      this.put(encoder.encode(word));
      m._page_add_word();
    }
    m._page_start();
  }

  // One key ([kind, code], from Key) for the program.
  press([kind, code]) {
    this.module._page_press(kind, code);
  }

  get ended() {
    return this.module._page_ended() !== 0;
  }
  get exitCode() {
    return this.module._page_exit_code();
  }
  // How many graphics screens the program presented.
  get frames() {
    return this.module._page_frames();
  }
  // The last of them: 80 bytes a row, 400 rows, a set bit lit. A copy.
  frame() {
    const at = this.module._page_frame();
    return this.module.HEAPU8.slice(at, at + (screenWidth / 8) * screenHeight);
  }
  output() {
    this.module._page_get_output();
    return decoder.decode(this.answer());
  }
  error() {
    this.module._page_get_error();
    return decoder.decode(this.answer());
  }
  fileNames() {
    this.module._page_get_file_names();
    return decoder.decode(this.answer()).split('\n').filter((name) => name !== '');
  }
  file(name) {
    this.put(encoder.encode(name));
    this.module._page_get_file();
    return this.answer();
  }

  // A PIC file's picture (korvan's module only): {width, height, bitmap},
  // rows top first, (width + 7) / 8 bytes each, a set bit lit; or {error}.
  readPic(bytes) {
    const m = this.module;
    this.put(bytes);
    m._page_read_pic();
    const error = m.UTF8ToString(m._page_pic_error());
    if (error !== '') return { error };
    const width = m._page_pic_width();
    const height = m._page_pic_height();
    const at = m._page_pic_bitmap();
    return { width, height, bitmap: m.HEAPU8.slice(at, at + ((width + 7) >> 3) * height) };
  }
}

// The eight RGBA pixels of each byte, most significant bit leftmost.
const pixelsOfByte = new Uint32Array(256 * 8);
for (let byte = 0; byte < 256; ++byte) {
  for (let bit = 0; bit < 8; ++bit) pixelsOfByte[byte * 8 + bit] = (byte >> (7 - bit)) & 1 ? 0xffffffff : 0xff000000;
}

// A one-bit picture as RGBA pixels, a set bit white, a clear one black;
// into pixels when given.
export function rgbaOf(bitmap, width, height, pixels = new Uint8ClampedArray(width * height * 4)) {
  const rowBytes = (width + 7) >> 3;
  const words = new Uint32Array(pixels.buffer);
  for (let y = 0; y < height; ++y) {
    const row = y * rowBytes;
    const first = y * width;
    for (let x = 0; x < width; x += 8) {
      const from = bitmap[row + (x >> 3)] * 8;
      const count = Math.min(8, width - x);
      for (let bit = 0; bit < count; ++bit) words[first + x + bit] = pixelsOfByte[from + bit];
    }
  }
  return pixels;
}
