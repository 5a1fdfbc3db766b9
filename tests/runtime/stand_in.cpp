/*
 * Runs the program's real start-up and exit around a body supplied by a test, and gives tests
 * access to the program's memory. A run function stores the body in a variable of this file, runs
 * the program on the given machine, and clears the variable again; in between, start-up reaches
 * main_operation, which calls the body. Because that variable is shared, only one run can be under
 * way at a time. The remaining helpers read and write the data segment through the Cpu, or follow
 * the chain of DOS memory blocks.
 */
#include "tests/runtime/stand_in.h"

#include "pc/door/memory.h"

namespace korvan {

namespace {

// main_operation has a fixed signature with no room for a test's body, so the body waits here
// during a run. It is empty outside one.
testing::MainBody current_body;
std::string current_tail;

// The converter with its command tail replaced before start-up.
void start_with_tail(pc::Door& machine, const pc::ProgramStart& start) {
  // A DOS command tail is a count byte, the text and a carriage return that is not counted: " a"
  // is stored as 2, space, a, 0Dh.
  machine.memory.write8(start.psp_segment, pc::Psp::command_tail_offset, static_cast<uint8_t>(current_tail.size()));
  for (std::size_t i = 0; i < current_tail.size(); ++i) {
    machine.memory.write8(start.psp_segment, static_cast<uint16_t>(pc::Psp::command_tail_offset + 1 + i),
                          static_cast<uint8_t>(current_tail[i]));
  }
  machine.memory.write8(start.psp_segment,
                        static_cast<uint16_t>(pc::Psp::command_tail_offset + 1 + current_tail.size()), '\r');
  start_program(machine, start);
}

}  // namespace

void main_operation(Cpu& cpu, uint16_t argument_count, NearPtr argument_vector) {
  // With no body set, the main operation does nothing and the program goes straight on to its end.
  if (current_body) current_body(cpu, argument_count, argument_vector);
}

std::span<const uint8_t> conversion_static_data() { return testing::stand_in_static_data; }

namespace testing {

pc::RunResult run_korvan(pc::testing::TestPc& pc, const MainBody& body, const std::vector<std::string>& words) {
  current_body = body;
  pc::RunResult result = pc.run(korvan_program(), words);
  current_body = nullptr;
  return result;
}

pc::RunResult run_korvan_with_tail(pc::testing::TestPc& pc, std::string_view raw_tail, const MainBody& body) {
  current_tail = raw_tail;
  pc::Program program = korvan_program();
  // Changes only this copy of the program. The words passed below are empty, because the new entry
  // writes the tail itself, exactly as given and without any quoting or joining.
  program.entry = start_with_tail;
  current_body = body;
  pc::RunResult result = pc.run(program, {});
  current_body = nullptr;
  return result;
}

uint16_t data_word(const Cpu& cpu, NearPtr at) { return cpu.door.memory.read16(cpu.ds, at); }
void set_data_word(Cpu& cpu, NearPtr at, uint16_t value) { cpu.door.memory.write16(cpu.ds, at, value); }

std::string text_at(const Cpu& cpu, NearPtr at) {
  std::string text;
  for (NearPtr p = at; cpu.door.memory.read8(cpu.ds, p) != 0; ++p)
    text += static_cast<char>(cpu.door.memory.read8(cpu.ds, p));
  return text;
}

NearPtr put_text(Cpu& cpu, std::string_view text) {
  // One byte more than the text. near_alloc clears the block, so the closing zero is already there
  // and only the characters are stored. The block is not freed, so each call uses up heap.
  const NearPtr at = near_alloc(cpu, static_cast<uint16_t>(text.size() + 1));
  put_bytes(cpu, at, {text.begin(), text.end()});
  return at;
}

std::vector<uint8_t> bytes_at(const Cpu& cpu, NearPtr at, uint16_t count) {
  std::vector<uint8_t> bytes;
  // The cast keeps the offset within 16 bits, so a range running past FFFFh goes on at the start
  // of the segment.
  for (uint16_t i = 0; i < count; ++i) bytes.push_back(cpu.door.memory.read8(cpu.ds, static_cast<uint16_t>(at + i)));
  return bytes;
}

void put_bytes(Cpu& cpu, NearPtr at, const std::vector<uint8_t>& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i)
    cpu.door.memory.write8(cpu.ds, static_cast<uint16_t>(at + i), bytes[i]);
}

std::vector<ChainBlock> chain_from(pc::Memory& memory, uint16_t first_mcb) {
  std::vector<ChainBlock> chain;
  for (uint16_t segment = first_mcb;;) {
    const pc::Mcb mcb(memory, segment);
    chain.push_back({segment, mcb.signature(), mcb.owner(), mcb.size_paragraphs()});
    // Tested after the block has been added, so the last one is included. There are only 10000h
    // segments, so a longer chain must be going in circles and is cut off.
    if (mcb.is_last() || chain.size() > 0x10000) break;
    segment = mcb.next_segment();
  }
  return chain;
}

// Counts blocks that are their own owner, as a program's block is when its PSP lies at the start.
// The program now running is left out.
int self_owned_blocks(pc::Machine& machine) {
  int count = 0;
  for (const ChainBlock& block : chain_from(machine.memory, pc::dos_first_mcb)) {
    // The memory of a block begins one paragraph behind its control block, and owners are given as
    // that segment.
    const auto block_segment = static_cast<uint16_t>(block.segment + 1);
    if (block.owner == block_segment && block_segment != machine.dos.current_psp) ++count;
  }
  return count;
}

}  // namespace testing
}  // namespace korvan
