#include <emscripten/emscripten.h>

#include "converter/runtime/runtime.h"
#include "host/pic/pic_reader.h"
#include "web/session.h"

const web::PageProgram web::page_program{korvan::korvan_program, "korvan"};

namespace {

korvan::PicResult pic;  // the last PIC file read

}  // namespace

extern "C" {

// Reads the PIC file in the page's buffer; then the getters tell its
// picture (rows top first, (width + 7) / 8 bytes each, a set bit lit) or
// what is wrong with it.
EMSCRIPTEN_KEEPALIVE void page_read_pic() { pic = korvan::read_pic(web::page_bytes()); }
EMSCRIPTEN_KEEPALIVE const char* page_pic_error() { return pic.error.c_str(); }
EMSCRIPTEN_KEEPALIVE int page_pic_width() { return pic.pic.width; }
EMSCRIPTEN_KEEPALIVE int page_pic_height() { return pic.pic.height; }
EMSCRIPTEN_KEEPALIVE const uint8_t* page_pic_bitmap() { return pic.pic.bitmap.data(); }

}  // extern "C"
