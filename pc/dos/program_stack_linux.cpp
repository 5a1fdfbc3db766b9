// The program's stack on Linux. The switches between it and the host's are
// ucontext's, except on x86-64, where they are a few instructions of our
// own: each of ucontext's calls also asks the kernel for the signal mask,
// which nothing here changes (six system calls a run). A program that never
// pauses needs no stack of its own: it runs on below the host's frames, as a
// call, and its leave comes back to the host as a switch does, its frames
// left as they are. That spares a run the stack's mapping, its guard and
// its first pages.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__x86_64__)
#include <xmmintrin.h>
#else
#include <ucontext.h>
#endif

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

#if defined(__x86_64__)

// Where a side stopped: its stack pointer, where pc_switch_stack left the
// callee-saved registers, the SSE and x87 control words and the return
// address.
struct Context {
  void* stack_pointer = nullptr;
};

extern "C" {
// Saves the running side in *save and resumes the side saved at resume.
void pc_switch_stack(void** save, void* resume);
// Saves the running side in *save as pc_switch_stack does, then calls
// entry(context) on below it, on the same stack; entry never returns, and
// resuming *save returns from here.
void pc_call_saving(void** save, void (*entry)(void*), void* context);
// A fresh stack's first return: calls the function in rbx, which never returns.
void pc_stack_start();
}

// System V's callee-saved registers and control words, then the return.
// Saving the running side in *rdi is the same for both ways of leaving it.
asm(R"(
  .macro pc_save_running_side
  pushq %rbp
  pushq %rbx
  pushq %r12
  pushq %r13
  pushq %r14
  pushq %r15
  subq $8, %rsp
  stmxcsr (%rsp)
  fnstcw 4(%rsp)
  movq %rsp, (%rdi)
  .endm

  .text
  .p2align 4
  .globl pc_switch_stack
  .hidden pc_switch_stack
  .type pc_switch_stack, @function
pc_switch_stack:
  pc_save_running_side
  movq %rsi, %rsp
  ldmxcsr (%rsp)
  fldcw 4(%rsp)
  addq $8, %rsp
  popq %r15
  popq %r14
  popq %r13
  popq %r12
  popq %rbx
  popq %rbp
  ret
  .size pc_switch_stack, .-pc_switch_stack

  .p2align 4
  .globl pc_call_saving
  .hidden pc_call_saving
  .type pc_call_saving, @function
pc_call_saving:
  .cfi_startproc
  .cfi_undefined rip
  pc_save_running_side
  movq %rdx, %rdi
  callq *%rsi
  ud2
  .cfi_endproc
  .size pc_call_saving, .-pc_call_saving

  .p2align 4
  .globl pc_stack_start
  .hidden pc_stack_start
  .type pc_stack_start, @function
pc_stack_start:
  .cfi_startproc
  .cfi_undefined rip
  callq *%rbx
  ud2
  .cfi_endproc
  .size pc_stack_start, .-pc_stack_start
)");

// Lays down at the top of memory what pc_switch_stack resumes, lowest
// address first: the control words (the host's now), r15 to r12, rbx (start),
// rbp (0, ending the chain of frames) and the return to pc_stack_start,
// which then calls start on a stack aligned to 16 bytes.
void prepare(Context& context, void* memory, std::size_t bytes, void (*start)()) {
  const std::uintptr_t top = (reinterpret_cast<std::uintptr_t>(memory) + bytes) & ~std::uintptr_t{15};
  auto* const frame = reinterpret_cast<uint64_t*>(top - 16 - 8 * sizeof(uint64_t));
  uint16_t x87_control = 0;
  asm("fnstcw %0" : "=m"(x87_control));
  frame[0] = _mm_getcsr() | uint64_t{x87_control} << 32;
  frame[1] = frame[2] = frame[3] = frame[4] = 0;
  frame[5] = reinterpret_cast<uint64_t>(start);
  frame[6] = 0;
  frame[7] = reinterpret_cast<uint64_t>(&pc_stack_start);
  context.stack_pointer = frame;
}

void swap(Context& save, const Context& resume) { pc_switch_stack(&save.stack_pointer, resume.stack_pointer); }

void call_saving(Context& save, void (*entry)(void*), void* context) {
  pc_call_saving(&save.stack_pointer, entry, context);
}

#else

struct Context {
  ucontext_t state{};
};

void prepare(Context& context, void* memory, std::size_t bytes, void (*start)()) {
  getcontext(&context.state);
  context.state.uc_stack.ss_sp = memory;
  context.state.uc_stack.ss_size = bytes;
  context.state.uc_link = nullptr;
  makecontext(&context.state, start, 0);
}

// getcontext and setcontext rather than swapcontext, on which
// AddressSanitizer warns on every run; getcontext comes back a second time
// when this side is resumed.
void swap(Context& save, const Context& resume) {
  volatile bool resumed = false;
  getcontext(&save.state);
  if (!resumed) {
    resumed = true;
    setcontext(&resume.state);
  }
}

void call_saving(Context& save, void (*entry)(void*), void* context) {
  volatile bool resumed = false;
  getcontext(&save.state);
  if (resumed) return;
  resumed = true;
  entry(context);
  std::abort();  // entry leaves; it does not return
}

#endif

}  // namespace

struct ProgramStack::Switches {
  ProgramStack::Entry entry = nullptr;
  void* context = nullptr;
  void* memory = nullptr;  // null: the program runs on the host's stack
  Context host;
  Context program;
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

ProgramStack::ProgramStack(Entry entry, void* context, Pauses pauses) : switches_(std::make_unique<Switches>()) {
  switches_->entry = entry;
  switches_->context = context;
  if (pauses == Pauses::never) return;
  thread_local StackMemory stack_memory;
  switches_->memory = stack_memory.base;
  prepare(switches_->program, stack_memory.base, stack_bytes, enter_program_stack);
}

ProgramStack::~ProgramStack() = default;

bool ProgramStack::switch_in() {
  Switches& switches = *switches_;
  if (switches.memory == nullptr) {
    call_saving(switches.host, switches.entry, switches.context);
    return switches.left;
  }
  starting = &switches;
#ifdef PC_ASAN_FIBERS
  __sanitizer_start_switch_fiber(&switches.host_fake_stack, switches.memory, stack_bytes);
#endif
  swap(switches.host, switches.program);
#ifdef PC_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(switches.host_fake_stack, nullptr, nullptr);
  // The abandoned frames' poisoned red zones must not outlive the stack.
  if (switches.left) ASAN_UNPOISON_MEMORY_REGION(switches.memory, stack_bytes);
#endif
  return switches.left;
}

void ProgramStack::pause() {
  Switches& switches = *switches_;
  if (switches.memory == nullptr) std::abort();  // it was to run to its end
#ifdef PC_ASAN_FIBERS
  void* fake_stack = nullptr;
  __sanitizer_start_switch_fiber(&fake_stack, switches.host_stack_bottom, switches.host_stack_bytes);
#endif
  swap(switches.program, switches.host);
#ifdef PC_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(fake_stack, &switches.host_stack_bottom, &switches.host_stack_bytes);
#endif
}

void ProgramStack::leave() {
  Switches& switches = *switches_;
  switches.left = true;
#ifdef PC_ASAN_FIBERS
  if (switches.memory == nullptr) {
    __asan_handle_no_return();  // the frames left below the host's take no poison with them
  } else {
    __sanitizer_start_switch_fiber(nullptr, switches.host_stack_bottom, switches.host_stack_bytes);
  }
#endif
  // The side left saved in switches, not in a local, which AddressSanitizer
  // would leave poisoned below the host's frames.
  swap(switches.program, switches.host);
  std::abort();  // nothing resumes the side left
}

}  // namespace pc
