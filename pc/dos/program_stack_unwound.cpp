#include <emscripten/emscripten.h>

#include <cstdlib>

#include "pc/dos/program_stack.h"

// In the browser, for a program that never pauses (KORVAN waits for no
// key): the program runs on above the host's frames with no fiber, and
// leaving its stack throws a JavaScript value that no C++ handler catches
// and no destructor sees, caught by the one JavaScript frame below the
// program's, which puts the stack pointer back as it was there. So the
// program's frames are left as they are, without the cost of Asyncify.
// The value thrown is one Error, made at the first leave: with the page's
// developer tools on, a throw of any other value records the stack it
// crosses (tens of microseconds through a program's frames), while an
// Error's throw takes the stack it was made with.

namespace {

// clang-format off
EM_JS(void, run_until_left, (pc::ProgramStack::Entry entry, void* context), {
  const top = stackSave();
  try {
    wasmTable.get(entry)(context);
  } catch (thrown) {
    if (thrown !== Module['programLeftItsStack']) throw thrown;
    stackRestore(top);
  }
});

EM_JS(void, leave_to_host, (), {
  if (!Module['programLeftItsStack']) Module['programLeftItsStack'] = new Error('the program left its stack');
  throw Module['programLeftItsStack'];
});
// clang-format on

}  // namespace

namespace pc {

struct ProgramStack::Switches {
  ProgramStack::Entry entry = nullptr;
  void* context = nullptr;
};

// A program of this build never pauses, whatever its host says.
ProgramStack::ProgramStack(Entry entry, void* context, Pauses) : switches_(std::make_unique<Switches>()) {
  switches_->entry = entry;
  switches_->context = context;
}

ProgramStack::~ProgramStack() = default;

bool ProgramStack::switch_in() {
  run_until_left(switches_->entry, switches_->context);
  return true;
}

void ProgramStack::pause() { std::abort(); }  // a program of this build never waits for its host

void ProgramStack::leave() {
  leave_to_host();
  std::abort();  // leave_to_host does not come back
}

}  // namespace pc
