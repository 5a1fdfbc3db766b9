// The program's own stack, and the switches between it and the host's. One
// contract, built three ways, of which the build links one: on Linux, a
// switch of our own on x86-64 and ucontext elsewhere, to a stack of its own
// for a program that may pause and to frames below the host's for one that
// never does (program_stack_linux.cpp); in the browser, emscripten's fibers
// for a program that pauses for its keys (program_stack_fiber.cpp), or, for
// one that never pauses, frames left by a JavaScript throw
// (program_stack_unwound.cpp). Nothing else knows which.
#pragma once

#include <cstdint>
#include <memory>

namespace pc {

class ProgramStack {
 public:
  using Entry = void (*)(void* context);
  // Whether the program may pause, for a host that cannot wait for its keys,
  // or runs from its first switch_in to its end, for one whose keyboard
  // waits. One that never pauses may run below the host's frames, on the
  // host's own stack.
  enum class Pauses : uint8_t { never, may };

  // Ready to run entry(context) on the program's stack; nothing runs yet.
  // The stack's memory is the thread's, so one ProgramStack lives at a time
  // on a thread.
  ProgramStack(Entry entry, void* context, Pauses pauses);
  ~ProgramStack();
  ProgramStack(const ProgramStack&) = delete;
  ProgramStack& operator=(const ProgramStack&) = delete;

  // From the host: runs the program's stack from where it last paused (its
  // entry, the first time) until it pauses or leaves. True once it has left.
  bool switch_in();
  // From the program's stack: back to the host's switch_in, which returns
  // false; returns at the next switch_in. (Not for programs that never
  // pause: it ends the process there.)
  void pause();
  // From the program's stack, for good: every frame on it is left as it is,
  // and the host's switch_in returns true. entry must end this way.
  [[noreturn]] void leave();

  struct Switches;  // the build's own

 private:
  std::unique_ptr<Switches> switches_;
};

}  // namespace pc
