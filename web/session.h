// One run of a DOS program in the page: a machine of its own over files in
// memory, the page's keys and a canvas. The page drives it, one call at a
// time; a program that waits for a key with none queued pauses until the
// page sends one, for the page cannot wait.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "pc/bios/video.h"
#include "pc/dos/loader.h"
#include "pc/machine.h"
#include "pc/memory_files.h"

namespace web {

// The page's keys, in the order it sent them.
class PageKeyboard final : public pc::Keyboard {
 public:
  void press(pc::KeyEvent key) { keys_.push_back(key); }
  // Pauses the program until a key is there.
  pc::KeyEvent read_key() override;

 private:
  std::deque<pc::KeyEvent> keys_;
};

// The last graphics screen presented, for the canvas, and how many there
// were. A text screen (the program's end) leaves the last picture shown.
class CanvasDisplay final : public pc::Display {
 public:
  void present(const pc::Screen& screen) override;
  const pc::GraphicsFrame& frame() const { return frame_; }
  unsigned frames() const { return frames_; }

 private:
  pc::GraphicsFrame frame_{};
  unsigned frames_ = 0;
};

class Session {
 public:
  // command names the program in the PC's own messages ("vistel").
  Session(const pc::Program& program, std::string command);

  pc::MemoryFileSystem files;
  // Runs the program with these words until it ends or waits for a key.
  void start(const std::vector<std::string>& words);
  // The key goes to the program, which runs until it ends or waits again.
  void press(pc::KeyEvent key);

  bool ended() const { return ended_; }
  // 125 when the PC could not run the program or failed under it, as the
  // host's commands end then (the reason is in error_text).
  int exit_code() const { return exit_code_; }
  const CanvasDisplay& display() const { return display_; }
  std::string output_text() const { return output_.text(); }
  std::string error_text() const { return error_.text() + failure_; }

 private:
  void settle();  // after each call: the end, if it came

  const pc::Program& program_;
  const std::string command_;
  pc::MemoryFile input_;
  pc::MemoryFile output_;
  pc::MemoryFile error_;
  PageKeyboard keyboard_;
  CanvasDisplay display_;
  pc::Machine machine_;
  std::unique_ptr<pc::ProgramRun> run_;
  bool ended_ = false;
  int exit_code_ = 0;
  std::string failure_;
};

// The program a page's module runs, and its command's name: each module
// (vistel_page.cpp, korvan_page.cpp) defines its own.
struct PageProgram {
  const pc::Program& (*program)();
  const char* command;
};
extern const PageProgram page_program;

// The bytes the page last handed over (page_buffer).
std::span<const uint8_t> page_bytes();

}  // namespace web
