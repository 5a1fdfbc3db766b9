#include <emscripten/fiber.h>

#include <cstdint>
#include <cstdlib>

#include "pc/dos/program_stack.h"

// In the browser the program runs on an emscripten fiber: Asyncify unwinds
// the stack that is left into its fiber's buffer and rewinds the one that
// is switched in.

namespace pc {

namespace {

constexpr std::size_t stack_bytes = std::size_t{256} << 10;
constexpr std::size_t unwound_bytes = std::size_t{64} << 10;  // the frames of a paused stack, as Asyncify keeps them

// The memory for programs' stacks, kept for the next program.
struct StackMemory {
  alignas(16) uint8_t program[stack_bytes];
  alignas(16) uint8_t program_unwound[unwound_bytes];
  alignas(16) uint8_t host_unwound[unwound_bytes];
};

}  // namespace

struct ProgramStack::Switches {
  ProgramStack::Entry entry = nullptr;
  void* context = nullptr;
  emscripten_fiber_t host{};
  emscripten_fiber_t program{};
  bool left = false;
};

namespace {

void enter_program_stack(void* argument) {
  auto& switches = *static_cast<ProgramStack::Switches*>(argument);
  switches.entry(switches.context);
  std::abort();  // entry leaves the stack; it does not return
}

}  // namespace

// Every program here is on a fiber of its own, whether or not it pauses.
ProgramStack::ProgramStack(Entry entry, void* context, Pauses) : switches_(std::make_unique<Switches>()) {
  static StackMemory memory;
  switches_->entry = entry;
  switches_->context = context;
  emscripten_fiber_init_from_current_context(&switches_->host, memory.host_unwound, unwound_bytes);
  emscripten_fiber_init(&switches_->program, enter_program_stack, switches_.get(), memory.program, stack_bytes,
                        memory.program_unwound, unwound_bytes);
}

ProgramStack::~ProgramStack() = default;

bool ProgramStack::switch_in() {
  emscripten_fiber_swap(&switches_->host, &switches_->program);
  return switches_->left;
}

void ProgramStack::pause() { emscripten_fiber_swap(&switches_->program, &switches_->host); }

void ProgramStack::leave() {
  switches_->left = true;
  emscripten_fiber_swap(&switches_->program, &switches_->host);
  std::abort();  // the host never switches a left stack in again
}

}  // namespace pc
