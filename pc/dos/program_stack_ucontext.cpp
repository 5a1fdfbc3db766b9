#include <sys/mman.h>
#include <ucontext.h>

#include <cstdlib>
#include <new>

#include "pc/dos/program_stack.h"

// AddressSanitizer is told of each switch between the host's stack and the
// program's.
#if defined(__SANITIZE_ADDRESS__)
#define PC_ASAN_FIBERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PC_ASAN_FIBERS 1
#endif
#endif
#ifdef PC_ASAN_FIBERS
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace pc {

namespace {

constexpr std::size_t stack_bytes = std::size_t{8} << 20;  // pages are only touched as the program needs them
constexpr std::size_t guard_bytes = 4096;

// The memory for programs' stacks: one mapping a thread, made at its first
// program and kept, so that later programs find its pages already there.
struct StackMemory {
  StackMemory() {
    base = ::mmap(nullptr, stack_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                  -1, 0);
    if (base == MAP_FAILED) throw std::bad_alloc();
    ::mprotect(base, guard_bytes, PROT_NONE);  // an overflow faults instead of writing past
  }
  ~StackMemory() { ::munmap(base, stack_bytes); }
  StackMemory(const StackMemory&) = delete;
  StackMemory& operator=(const StackMemory&) = delete;
  void* base;
};

}  // namespace

struct ProgramStack::Switches {
  ProgramStack::Entry entry = nullptr;
  void* context = nullptr;
  void* memory = nullptr;
  ucontext_t host{};
  ucontext_t program{};
  bool left = false;
  // AddressSanitizer's record of the host stack while the program runs.
  void* host_fake_stack = nullptr;
  const void* host_stack_bottom = nullptr;
  std::size_t host_stack_bytes = 0;
};

namespace {

thread_local ProgramStack::Switches* starting = nullptr;  // the stack whose entry runs next

void enter_program_stack() {
  ProgramStack::Switches& switches = *starting;
#ifdef PC_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(nullptr, &switches.host_stack_bottom, &switches.host_stack_bytes);
#endif
  switches.entry(switches.context);
  std::abort();  // entry leaves the stack; it does not return
}

}  // namespace

ProgramStack::ProgramStack(Entry entry, void* context) : switches_(std::make_unique<Switches>()) {
  thread_local StackMemory stack_memory;
  switches_->entry = entry;
  switches_->context = context;
  switches_->memory = stack_memory.base;
  getcontext(&switches_->program);
  switches_->program.uc_stack.ss_sp = stack_memory.base;
  switches_->program.uc_stack.ss_size = stack_bytes;
  switches_->program.uc_link = nullptr;
  makecontext(&switches_->program, enter_program_stack, 0);
}

ProgramStack::~ProgramStack() = default;

// Each switch saves where it stands with getcontext, which comes back a
// second time when the other side switches back, and goes with setcontext
// (AddressSanitizer follows these two, not swapcontext).
bool ProgramStack::switch_in() {
  Switches& switches = *switches_;
  starting = &switches;
  volatile bool switched = false;
  getcontext(&switches.host);
  if (!switched) {
    switched = true;
#ifdef PC_ASAN_FIBERS
    __sanitizer_start_switch_fiber(&switches.host_fake_stack, switches.memory, stack_bytes);
#endif
    setcontext(&switches.program);
  }
#ifdef PC_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(switches.host_fake_stack, nullptr, nullptr);
  // The abandoned frames' poisoned red zones must not outlive the stack.
  if (switches.left) ASAN_UNPOISON_MEMORY_REGION(switches.memory, stack_bytes);
#endif
  return switches.left;
}

void ProgramStack::pause() {
  Switches& switches = *switches_;
  void* fake_stack = nullptr;
  volatile bool paused = false;
  getcontext(&switches.program);
  if (!paused) {
    paused = true;
#ifdef PC_ASAN_FIBERS
    __sanitizer_start_switch_fiber(&fake_stack, switches.host_stack_bottom, switches.host_stack_bytes);
#endif
    setcontext(&switches.host);
  }
#ifdef PC_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(fake_stack, &switches.host_stack_bottom, &switches.host_stack_bytes);
#endif
  (void)fake_stack;
}

void ProgramStack::leave() {
  Switches& switches = *switches_;
  switches.left = true;
#ifdef PC_ASAN_FIBERS
  __sanitizer_start_switch_fiber(nullptr, switches.host_stack_bottom, switches.host_stack_bytes);
#endif
  setcontext(&switches.host);
  std::abort();  // setcontext does not come back
}

}  // namespace pc
