#include "pc/dos/loader.h"

#include <sys/mman.h>
#include <ucontext.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "pc/dos/command_tail.h"
#include "pc/dos/mcb_chain.h"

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

constexpr uint16_t paragraphs_for(uint32_t bytes) { return static_cast<uint16_t>((bytes + 15) / 16); }

void write_mcb(Memory& memory, uint16_t segment, uint8_t signature, uint16_t owner, uint16_t size_paragraphs) {
  Mcb mcb(memory, segment);
  mcb.set_signature(signature);
  mcb.set_owner(owner);
  mcb.set_size_paragraphs(size_paragraphs);
}

// The environment: its strings, an empty one, then the word 1 and the
// program's full name.
void write_environment(Memory& memory, uint16_t segment, std::string_view file_name) {
  const std::string text = std::string("COMSPEC=C:\\COMMAND.COM") + '\0' + "PATH=" + '\0' + '\0' + '\1' + '\0' +
                           "C:\\" + std::string(file_name) + '\0';
  const auto* first = reinterpret_cast<const uint8_t*>(text.data());
  memory.copy_in(linear_address(segment, 0), {first, std::min<std::size_t>(text.size(), environment_paragraphs * 16)});
}

void write_psp(Memory& memory, uint16_t segment, uint16_t top_of_memory, uint16_t environment, std::string_view tail) {
  Psp psp(memory, segment);
  memory.write8(segment, 0x00, 0xCD);  // INT 20h
  memory.write8(segment, 0x01, 0x20);
  psp.set_top_of_memory(top_of_memory);
  psp.set_environment_segment(environment);
  memory.write8(segment, Psp::command_tail_offset, static_cast<uint8_t>(tail.size()));
  const auto* first = reinterpret_cast<const uint8_t*>(tail.data());
  memory.copy_in(linear_address(segment, Psp::command_tail_offset + 1), {first, tail.size()});
  memory.write8(segment, static_cast<uint16_t>(Psp::command_tail_offset + 1 + tail.size()), '\r');
}

enum class Ending : uint8_t { exit, failure };

// What exit does besides ending the program: its file handles closed (the
// device handles 0 to 4 only let go of, the devices stay open for DOS), so
// that a file it made takes its name; the blocks its PSP owns marked free.
// When the emulation itself failed, files are let go of unclosed: a file
// made then does not replace the one it was to replace.
void release_program(Machine& machine, Ending ending) {
  for (int handle = 5; handle < DosState::handle_count; ++handle) {
    DosHandle& entry = machine.dos.handles[handle];
    if (entry.owned && ending == Ending::exit) entry.owned->close();
    if (entry.created) machine.dos.listings.forget();
    entry = DosHandle{};
  }
  machine.dos.pending_scan.reset();
  dos::free_blocks_of(machine.memory, machine.dos.first_mcb, machine.dos.current_psp);
}

}  // namespace

bool load_program(Machine& machine, const Program& program, std::string_view tail, ProgramStart& start,
                  std::string& message) {
  const LoadImage& image = program.image;
  const uint16_t top = static_cast<uint16_t>(machine.config.memory_kb * 64u);
  constexpr uint16_t environment_mcb = dos_first_mcb + 1 + dos_own_block_paragraphs;
  constexpr uint16_t environment = environment_mcb + 1;
  constexpr uint16_t program_mcb = environment + environment_paragraphs;
  constexpr uint16_t psp = program_mcb + 1;

  const uint16_t code_paragraphs = paragraphs_for(image.code_bytes);
  const uint16_t data_paragraphs = paragraphs_for(image.static_data_bytes);
  const uint16_t stack_paragraphs = paragraphs_for(image.initial_stack_bytes);
  const uint32_t load_paragraphs =
      uint32_t{Psp::size_paragraphs} + code_paragraphs + data_paragraphs + stack_paragraphs;
  // DOS gives the block the load size plus the maximum extra when that fits,
  // else the whole largest free block, as long as that holds the minimum.
  const uint32_t free_paragraphs = top > psp ? uint32_t{top} - psp : 0;
  if (load_paragraphs + image.min_extra_paragraphs > free_paragraphs) {
    message = "Program too big to fit in memory";
    return false;
  }
  const auto block_paragraphs =
      static_cast<uint16_t>(std::min(load_paragraphs + image.max_extra_paragraphs, free_paragraphs));

  Memory& memory = machine.memory;
  write_mcb(memory, dos_first_mcb, Mcb::signature_more, Mcb::owner_dos, dos_own_block_paragraphs);
  write_mcb(memory, environment_mcb, Mcb::signature_more, psp, environment_paragraphs);
  write_environment(memory, environment, program.file_name);
  const auto block_end = static_cast<uint16_t>(psp + block_paragraphs);
  const bool memory_remains = block_end < top;
  write_mcb(memory, program_mcb, memory_remains ? Mcb::signature_more : Mcb::signature_last, psp, block_paragraphs);
  if (memory_remains) {
    write_mcb(memory, block_end, Mcb::signature_last, Mcb::owner_free, static_cast<uint16_t>(top - block_end - 1));
  }
  write_psp(memory, psp, block_end, environment, tail);

  start.psp_segment = psp;
  start.code_segment = static_cast<uint16_t>(psp + Psp::size_paragraphs);
  start.data_segment = static_cast<uint16_t>(start.code_segment + code_paragraphs);
  start.stack_segment = static_cast<uint16_t>(start.data_segment + data_paragraphs);
  start.stack_pointer = image.initial_stack_bytes;
  const uint32_t static_data = linear_address(start.data_segment, 0);
  memory.clear(static_data, (std::size_t{data_paragraphs} + stack_paragraphs) * paragraph_bytes);
  memory.copy_in(static_data,
                 image.initial_data.first(std::min(image.initial_data.size(), std::size_t{image.static_data_bytes})));

  machine.dos.first_mcb = dos_first_mcb;
  machine.dos.current_psp = psp;
  return true;
}

RunResult run_program(Machine& machine, const Program& program, std::span<const std::string> words) {
  RunResult result;
  CommandLine line;
  ProgramStart start;
  if (!build_command_tail(words, machine.dos.drives, line, result.message) ||
      !load_program(machine, program, line.tail, start, result.message)) {
    result.exit_code = 1;
    return result;
  }
  machine.dos.typed_words = std::move(line.words);
  result.exit_code = run_on_program_stack(machine, [&] { program.entry(machine, start); });
  machine.present();
  return result;
}

// The program's own stack and the host's place to come back to.
struct ProgramStack {
  static constexpr std::size_t bytes = std::size_t{8} << 20;  // pages are only touched as the program needs them
  static constexpr std::size_t guard_bytes = 4096;

  Machine* machine = nullptr;
  const std::function<void()>* body = nullptr;
  ucontext_t host{};
  ucontext_t program{};
  uint8_t exit_code = 0;
  std::exception_ptr failure;
  // AddressSanitizer's record of the host stack while the program runs.
  void* host_fake_stack = nullptr;
  const void* host_stack_bottom = nullptr;
  std::size_t host_stack_bytes = 0;
};

namespace {

thread_local ProgramStack* running_stack = nullptr;  // the running program's, from its first frame to its end

// Leaves the program's stack for good: nothing on it runs again.
[[noreturn]] void leave_program_stack(ProgramStack& stack) {
#ifdef PC_ASAN_FIBERS
  __sanitizer_start_switch_fiber(nullptr, stack.host_stack_bottom, stack.host_stack_bytes);
#endif
  setcontext(&stack.host);
  std::abort();  // setcontext does not come back
}

void program_stack_entry() {
  ProgramStack& stack = *running_stack;
#ifdef PC_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(nullptr, &stack.host_stack_bottom, &stack.host_stack_bytes);
#endif
  try {
    (*stack.body)();
  } catch (...) {
    stack.failure = std::current_exception();
  }
  release_program(*stack.machine, stack.failure ? Ending::failure : Ending::exit);
  stack.exit_code = 0;
  leave_program_stack(stack);
}

}  // namespace

// The memory for programs' stacks: one mapping a thread, made at its first
// program and kept, so that later programs find its pages already there.
struct StackMemory {
  StackMemory() {
    base = ::mmap(nullptr, ProgramStack::bytes, PROT_READ | PROT_WRITE,
                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (base == MAP_FAILED) throw std::bad_alloc();
    ::mprotect(base, ProgramStack::guard_bytes, PROT_NONE);  // an overflow faults instead of writing past
  }
  ~StackMemory() { ::munmap(base, ProgramStack::bytes); }
  StackMemory(const StackMemory&) = delete;
  StackMemory& operator=(const StackMemory&) = delete;
  void* base;
};

int run_on_program_stack(Machine& machine, const std::function<void()>& body) {
  if (running_stack != nullptr) std::abort();  // one program at a time: DOS runs no other within it here
  thread_local StackMemory stack_memory;
  void* const memory = stack_memory.base;

  ProgramStack stack;
  stack.machine = &machine;
  stack.body = &body;
  getcontext(&stack.program);
  stack.program.uc_stack.ss_sp = memory;
  stack.program.uc_stack.ss_size = ProgramStack::bytes;
  stack.program.uc_link = nullptr;
  makecontext(&stack.program, program_stack_entry, 0);

  running_stack = &stack;
  // getcontext comes back a second time when the program's stack is left.
  volatile bool program_started = false;
  getcontext(&stack.host);
  if (!program_started) {
    program_started = true;
#ifdef PC_ASAN_FIBERS
    __sanitizer_start_switch_fiber(&stack.host_fake_stack, memory, ProgramStack::bytes);
#endif
    setcontext(&stack.program);
  }
#ifdef PC_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(stack.host_fake_stack, nullptr, nullptr);
  // The abandoned frames' poisoned red zones must not outlive the stack.
  ASAN_UNPOISON_MEMORY_REGION(memory, ProgramStack::bytes);
#endif
  running_stack = nullptr;
  if (stack.failure) std::rethrow_exception(stack.failure);
  return stack.exit_code;
}

void terminate_program(Machine& machine, uint8_t code) {
  release_program(machine, Ending::exit);
  ProgramStack* const stack = running_stack;
  if (stack == nullptr || stack->machine != &machine) std::abort();  // no program runs on this machine
  stack->exit_code = code;
  leave_program_stack(*stack);
}

}  // namespace pc
