#include "pc/dos/loader.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "pc/dos/command_tail.h"
#include "pc/dos/mcb_chain.h"
#include "pc/dos/services.h"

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
    if (ending == Ending::exit) dos::close_handle(machine, entry);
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

// The run whose program is on its stack, from its start to its end. The
// browser has one thread, and no thread-local storage without atomics.
#ifdef __EMSCRIPTEN__
#define PC_THREAD_LOCAL
#else
#define PC_THREAD_LOCAL thread_local
#endif
namespace {

PC_THREAD_LOCAL ProgramRun* running = nullptr;

}  // namespace

ProgramRun::ProgramRun(Machine& machine, std::function<void()> body, ProgramStack::Pauses pauses)
    : machine_(machine),
      body_(std::move(body)),
      stack_(std::make_unique<ProgramStack>(&ProgramRun::enter, this, pauses)) {
  if (running != nullptr) std::abort();  // one program at a time: DOS runs no other within it here
  running = this;
  switch_in();
}

ProgramRun::~ProgramRun() {
  if (running == this) running = nullptr;
}

void ProgramRun::resume() {
  if (ended_ || running != this) std::abort();  // only a paused program goes on
  switch_in();
}

int ProgramRun::exit_code() const {
  if (failure_) std::rethrow_exception(failure_);
  return exit_code_;
}

void ProgramRun::enter(void* run) {
  auto& self = *static_cast<ProgramRun*>(run);
  try {
    self.body_();
  } catch (...) {
    self.failure_ = std::current_exception();
  }
  release_program(self.machine_, self.failure_ ? Ending::failure : Ending::exit);
  self.exit_code_ = 0;
  self.leave();
}

void ProgramRun::switch_in() {
  ended_ = stack_->switch_in();
  if (ended_) running = nullptr;
}

void ProgramRun::leave() { stack_->leave(); }

void pause_program() {
  if (running == nullptr) std::abort();  // no program runs
  running->stack_->pause();
}

void terminate_program(Machine& machine, uint8_t code) {
  release_program(machine, Ending::exit);
  ProgramRun* const run = running;
  if (run == nullptr || &run->machine_ != &machine) std::abort();  // no program runs on this machine
  run->exit_code_ = code;
  run->leave();
}

std::unique_ptr<ProgramRun> start_program(Machine& machine, const Program& program, std::span<const std::string> words,
                                          ProgramStack::Pauses pauses, std::string& message) {
  CommandLine line;
  ProgramStart start;
  if (!build_command_tail(words, machine.dos.drives, line, message) ||
      !load_program(machine, program, line.tail, start, message)) {
    return nullptr;
  }
  machine.dos.typed_words = std::move(line.words);
  return std::make_unique<ProgramRun>(
      machine, [&machine, &program, start] { program.entry(machine, start); }, pauses);
}

namespace {

// A waiting keyboard never pauses its program.
int run_to_end(ProgramRun& run) {
  if (!run.ended()) std::abort();
  return run.exit_code();
}

}  // namespace

RunResult run_program(Machine& machine, const Program& program, std::span<const std::string> words) {
  RunResult result;
  const auto run = start_program(machine, program, words, ProgramStack::Pauses::never, result.message);
  if (!run) {
    result.exit_code = 1;
    return result;
  }
  result.exit_code = run_to_end(*run);
  machine.present();
  return result;
}

int run_on_program_stack(Machine& machine, const std::function<void()>& body) {
  ProgramRun run(machine, body, ProgramStack::Pauses::never);
  return run_to_end(run);
}

}  // namespace pc
