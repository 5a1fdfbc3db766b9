// What the page calls. A call that may switch to the program's stack and
// back returns nothing (the value such a call returns to the page is not
// its own): its results are read through the getters after it.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "web/session.h"

namespace {

std::unique_ptr<web::Session> session;
std::vector<std::string> words;
std::vector<uint8_t> buffer;  // bytes the page hands over, or the answer to a getter
std::string text;             // a getter's text answer

}  // namespace

std::span<const uint8_t> web::page_bytes() { return buffer; }

extern "C" {

// A new run: a fresh machine and an empty disk.
EMSCRIPTEN_KEEPALIVE void page_reset() {
  session = std::make_unique<web::Session>(web::page_program.program(), web::page_program.command);
  words.clear();
}

// Room for count bytes that the page fills before its next call.
EMSCRIPTEN_KEEPALIVE uint8_t* page_buffer(std::size_t count) {
  buffer.assign(count, 0);
  return buffer.data();
}

// The buffer becomes the file of this name (the name's bytes first, then
// the file's).
EMSCRIPTEN_KEEPALIVE void page_add_file(std::size_t name_bytes) {
  const std::string name(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(name_bytes));
  session->files.add_file(name, {buffer.begin() + static_cast<std::ptrdiff_t>(name_bytes), buffer.end()});
}

// The buffer is the next word of the command line.
EMSCRIPTEN_KEEPALIVE void page_add_word() { words.emplace_back(buffer.begin(), buffer.end()); }

EMSCRIPTEN_KEEPALIVE void page_start() { session->start(words); }

// kind 0: a character; 1: an extended key's scan code; 2: Ctrl-Break.
EMSCRIPTEN_KEEPALIVE void page_press(int kind, int code) {
  const auto byte = static_cast<uint8_t>(code);
  session->press(kind == 0   ? pc::KeyEvent::character(byte)
                 : kind == 1 ? pc::KeyEvent::extended(byte)
                             : pc::KeyEvent::ctrl_break());
}

EMSCRIPTEN_KEEPALIVE int page_ended() { return session->ended() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE int page_exit_code() { return session->exit_code(); }
EMSCRIPTEN_KEEPALIVE unsigned page_frames() { return session->display().frames(); }
// The last graphics screen: 80 bytes a row, 400 rows, a set bit lit.
EMSCRIPTEN_KEEPALIVE const uint8_t* page_frame() { return session->display().frame().data(); }

// Texts and files: the getter fills the answer, read at page_answer for
// page_answer_bytes bytes.
EMSCRIPTEN_KEEPALIVE void page_get_output() { text = session->output_text(); }
EMSCRIPTEN_KEEPALIVE void page_get_error() { text = session->error_text(); }
// Every file's name, one a line.
EMSCRIPTEN_KEEPALIVE void page_get_file_names() {
  text.clear();
  for (const auto& path : session->files.file_paths()) text += path + "\n";
}
// The file whose name is in the buffer.
EMSCRIPTEN_KEEPALIVE void page_get_file() {
  const auto contents = session->files.contents({buffer.begin(), buffer.end()});
  text.assign(contents.begin(), contents.end());
}
EMSCRIPTEN_KEEPALIVE const char* page_answer() { return text.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t page_answer_bytes() { return text.size(); }

}  // extern "C"
