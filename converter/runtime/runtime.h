// KORVAN's own small run-time: start-up and command-tail parsing, the file
// layer on DOS handles, console output and stops, the near heap and the DOS
// arena allocator.
//
// The converter is a tenant of the emulated PC. Its data segment (static
// data at the bottom, the near heap above it, the stack at the top) lies in
// emulated memory; a near pointer is a 16-bit offset into it, 0 meaning none.
// C++ locals play the registers; whatever the design keeps in memory is kept
// in emulated memory.
//
// Results: counts, handles and positions come back as DOS gives them, -1
// reporting a failure (open_file alone reports failure as 0). They are
// carried in int32_t so that a count of up to FFFFh never reads as -1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "pc/door/door.h"

namespace korvan {

using NearPtr = uint16_t;  // offset in the data segment
using Segment = uint16_t;  // paragraph number

// The converter's registers that persist between operations.
struct Cpu {
  pc::Door& door;
  uint16_t psp = 0;  // program segment prefix
  uint16_t ds = 0;   // data segment: static data, near heap, stack
  uint16_t ss = 0;
  uint16_t sp = 0;
  bool interrupt_flag = true;
};

// Takes stack space for a scope: SP moves down by the bytes (rounded up to
// even) and back up when the scope ends. The buffer is at address().
class StackFrame {
 public:
  StackFrame(Cpu& cpu, uint16_t bytes);
  ~StackFrame();
  StackFrame(const StackFrame&) = delete;
  StackFrame& operator=(const StackFrame&) = delete;
  NearPtr address() const { return address_; }

 private:
  Cpu& cpu_;
  uint16_t bytes_;
  NearPtr address_;
};

// Static data at the bottom of the data segment.
//   0000h  16 bytes  handle mode table: 0 closed, 1 binary, 2 text
//   0010h  word      file_error
//   0012h  word      near heap: free-list head
//   0014h  word      near heap: heap top
//   0016h  word      near heap: stack margin (512)
//   0018h  word      arena start
//   001Ah  word      start-up: top reserve (60h paragraphs)
//   001Ch  word      start-up: minimum free (200h paragraphs)
//   001Eh  word      start-up: segment ceiling (1000h paragraphs)
//   0020h  64 bytes  argument vector: 32 near pointers
//   0060h  ...       the run-time's texts, then the conversion's
namespace layout {
inline constexpr NearPtr handle_modes = 0x0000;
inline constexpr NearPtr file_error = 0x0010;
inline constexpr NearPtr free_list_head = 0x0012;
inline constexpr NearPtr heap_top = 0x0014;
inline constexpr NearPtr stack_margin = 0x0016;
inline constexpr NearPtr arena_start = 0x0018;
inline constexpr NearPtr top_reserve = 0x001A;
inline constexpr NearPtr minimum_free = 0x001C;
inline constexpr NearPtr segment_ceiling = 0x001E;
inline constexpr NearPtr argument_vector = 0x0020;
inline constexpr int argument_slots = 32;
inline constexpr NearPtr texts = 0x0060;
}  // namespace layout

// Texts laid end to end in static data from a base offset, each followed by
// a NUL. A text that DOS function 09h prints carries its own '$'.
template <std::size_t Count>
struct TextTable {
  NearPtr base;
  std::array<std::string_view, Count> texts;

  constexpr NearPtr offset(std::size_t index) const {
    std::size_t at = base;
    for (std::size_t i = 0; i < index; ++i) at += texts[i].size() + 1;
    return static_cast<NearPtr>(at);
  }
  // First even offset beyond the last text.
  constexpr NearPtr end() const { return static_cast<NearPtr>((offset(Count) + 1) & ~1u); }
  // Writes the texts into an image of the data segment's static data.
  constexpr void copy_to(std::span<uint8_t> static_image) const {
    for (std::size_t i = 0; i < Count; ++i) {
      const NearPtr at = offset(i);
      for (std::size_t k = 0; k < texts[i].size(); ++k) static_image[at + k] = static_cast<uint8_t>(texts[i][k]);
      static_image[at + texts[i].size()] = 0;
    }
  }
};

enum class RuntimeText : std::size_t {
  program_name,        // "c", slot 0 of the argument vector
  not_enough_memory,   // "Not enough memory to run program$"
  too_many_args,       // "\nTOO MANY ARGS$"
  abort_banner,        // "\r\nABORT:- $"
  abort_tail,          // "\r\n$"
  line_end,            // "\r\n"
  deallocation_error,  // "Internal memory deallocation error in free()"
  near_overflow,       // "Internal Memory allocation overflow, "
  near_requested,      // " bytes requested,  "
  near_free,           // " bytes free\r\n\r\n"
  far_overflow,        // "External Memory allocation overflow, "
  far_requested,       // "k requested,  "
  far_free,            // "k free\r\n\r\n"
  count
};

inline constexpr TextTable<static_cast<std::size_t>(RuntimeText::count)> runtime_texts{
    layout::texts,
    {"c", "Not enough memory to run program$", "\nTOO MANY ARGS$", "\r\nABORT:- $", "\r\n$", "\r\n",
     "Internal memory deallocation error in free()", "Internal Memory allocation overflow, ", " bytes requested,  ",
     " bytes free\r\n\r\n", "External Memory allocation overflow, ", "k requested,  ", "k free\r\n\r\n"}};

constexpr NearPtr text_address(RuntimeText text) { return runtime_texts.offset(static_cast<std::size_t>(text)); }

// Where the conversion's own static data begins: right after the run-time's.
inline constexpr NearPtr conversion_data_offset = runtime_texts.end();

// ---- What the conversion provides (the program's main operation) --------
// Defined by the converter; a test links a stand-in of its own.

// The main operation, called with the argument count and the near address of
// the argument vector.
void main_operation(Cpu& cpu, uint16_t argument_count, NearPtr argument_vector);
// The conversion's initialised static data, placed at conversion_data_offset.
std::span<const uint8_t> conversion_static_data();

// ---- Start-up and command-tail parsing ---------------------------------

inline constexpr uint16_t initial_stack_bytes = 0x900;

// The converter as DOS loads it: code, static data, an initial stack of 900h
// bytes and a maximum extra allocation of FFFFh paragraphs.
const pc::Program& korvan_program();

// ---- File layer on DOS handles ----------------------------------------

enum class HandleMode : uint8_t { closed = 0, binary = 1, text = 2 };

void set_handle_mode(Cpu& cpu, uint16_t handle, HandleMode mode);
uint16_t file_error(const Cpu& cpu);

int32_t open_file(Cpu& cpu, NearPtr name, NearPtr mode_string);  // handle, or 0
int32_t read_file(Cpu& cpu, uint16_t handle, NearPtr buffer, uint16_t count);
int32_t read_far(Cpu& cpu, uint16_t handle, Segment segment, uint16_t offset, uint16_t count);
int32_t write_file(Cpu& cpu, uint16_t handle, NearPtr buffer, uint16_t count);
int32_t seek_file(Cpu& cpu, uint16_t handle, int32_t offset, uint16_t origin);
int32_t close_file(Cpu& cpu, uint16_t handle);
// Removes the named file (DOS function 41h): 0, or -1 with DOS's code in file_error.
int32_t delete_file(Cpu& cpu, NearPtr name);
// The name's full form (DOS function 60h, DS:SI the name, ES:DI the buffer)
// into a buffer of canonical_name_bytes: 0, or -1 with DOS's code in file_error.
inline constexpr uint16_t canonical_name_bytes = 128;
int32_t canonical_name(Cpu& cpu, NearPtr name, NearPtr buffer);

// ---- Console output, screen cursor and fatal stops ----------------------

uint16_t count_chars(const Cpu& cpu, NearPtr text);
void print_line(Cpu& cpu, NearPtr text);
[[noreturn]] void stop_program(Cpu& cpu, uint16_t code);
void toggle_cursor(Cpu& cpu);

// ---- Near heap ---------------------------------------------------------

NearPtr near_alloc(Cpu& cpu, uint16_t size);
void near_release(Cpu& cpu, NearPtr& variable);

// ---- DOS arena allocator -------------------------------------------------

Segment far_alloc(Cpu& cpu, uint16_t paragraphs);
void far_release(Cpu& cpu, Segment& variable);

}  // namespace korvan
