// vistel's main program: command line, help text, the open, loading, and the
// key loop that moves the window.
//
// Static data (DS = the data segment DOS gives the program):
//   0000h           texts, laid down by the loader: the help text's twelve
//                   items, the reading message, the bell, the open-failure
//                   prefix, a line feed, the C library's error texts
//   after them      128 bytes: the command's words, each NUL-terminated; the
//                   first is the file name handed to DOS
//   next paragraph  the read buffer, 64,400 bytes, its own segment
//   then            the picture area, 64,400 bytes, its own segment
// Everything past the texts starts zero.
#include "viewer/vistel.h"

#include <array>
#include <string>
#include <vector>

#include "pc/bios/video.h"
#include "pc/machine.h"

namespace vistel {

namespace {

constexpr std::array<std::string_view, 12> help_items = {
    "\n\n\n\nvistel:  Displays MacPaint pictures on the AT&T PC6300 and AT&T PC6300 Plus\n",
    "         using the high-resolution (640x400) display mode.\n",
    "\nWritten by the vistel team for the emulated PC6300\nVersion 1.0\n",
    "\n\nUsage:  vistel file.ext\n",
    "\n\nKey Definitions:\n",
    "Home      Moves to top of picture\n",
    "Up Arrow  Moves up two pixel rows\n",
    "Page Up   Moves up 200 pixel rows\n",
    "Dn Arrow  Moves down two pixel rows\n",
    "Page Dn   Moves down 200 pixel rows\n",
    "End       Moves to bottom of picture\n",
    "Q or ESC  Quit and return to DOS\n\n\n\n",
};

constexpr std::string_view bell = "\a";
constexpr std::string_view line_feed = "\n";

// The C library's error numbers that DOS error codes map to, and their texts.
enum class CError : uint8_t { no_entry, access, too_many_files, bad_file, no_memory, invalid_argument, count };

constexpr std::array<std::string_view, static_cast<std::size_t>(CError::count)> c_error_texts = {
    "No such file or directory", "Permission denied", "Too many open files",
    "Bad file number",           "Not enough memory", "Invalid argument",
};

CError c_error_for(uint16_t dos_error) {
  switch (dos_error) {
    case 2:   // file not found
    case 3:   // path not found
    case 15:  // invalid drive
      return CError::no_entry;
    case 4:  // too many open files
      return CError::too_many_files;
    case 5:   // access denied
    case 12:  // invalid access code
      return CError::access;
    case 6:  // invalid handle
      return CError::bad_file;
    case 7:  // memory control blocks destroyed
    case 8:  // insufficient memory
    case 9:  // invalid memory block
      return CError::no_memory;
    default:
      break;
  }
  // Write protect (19) to sharing buffer exceeded (36): the disk refused.
  if (dos_error >= 19 && dos_error <= 36) return CError::access;
  return CError::invalid_argument;
}

constexpr uint16_t words_bytes = 128;
constexpr uint16_t code_bytes = 0x1000;
constexpr uint16_t stack_bytes = 0x800;
constexpr uint16_t buffer_paragraphs = read_buffer_bytes / pc::paragraph_bytes;
static_assert(read_buffer_bytes % pc::paragraph_bytes == 0 && picture_area_bytes == read_buffer_bytes);

// A text in the static data.
struct Text {
  uint16_t offset = 0;
  uint16_t size = 0;
};

struct StaticData {
  std::vector<uint8_t> initial;  // the texts
  std::array<Text, help_items.size()> help;
  Text reading, bell, open_failure_prefix, line_feed;
  std::array<Text, c_error_texts.size()> c_errors;
  uint16_t words_offset = 0;
  uint16_t read_buffer_paragraph = 0;  // from the data segment
  uint32_t total_bytes = 0;
};

StaticData lay_out_static_data() {
  StaticData data;
  const auto add = [&](std::string_view text) {
    const Text placed{static_cast<uint16_t>(data.initial.size()), static_cast<uint16_t>(text.size())};
    data.initial.insert(data.initial.end(), text.begin(), text.end());
    return placed;
  };
  for (std::size_t i = 0; i < help_items.size(); ++i) data.help[i] = add(help_items[i]);
  data.reading = add(reading_message);
  data.bell = add(bell);
  data.open_failure_prefix = add(open_failure_prefix);
  data.line_feed = add(line_feed);
  for (std::size_t i = 0; i < c_error_texts.size(); ++i) data.c_errors[i] = add(c_error_texts[i]);
  data.words_offset = static_cast<uint16_t>(data.initial.size());
  const uint32_t small_data_bytes = data.words_offset + words_bytes;
  data.read_buffer_paragraph =
      static_cast<uint16_t>((small_data_bytes + pc::paragraph_bytes - 1) / pc::paragraph_bytes);
  data.total_bytes = data.read_buffer_paragraph * pc::paragraph_bytes + read_buffer_bytes + picture_area_bytes;
  return data;
}

const StaticData& static_data() {
  static const StaticData data = lay_out_static_data();
  return data;
}

uint16_t read_buffer_segment(uint16_t data_segment) {
  return static_cast<uint16_t>(data_segment + static_data().read_buffer_paragraph);
}

// DOS and BIOS calls, each as the program makes it.

void write_text(pc::Machine& machine, uint16_t data_segment, uint16_t handle, Text text) {
  pc::Registers regs;
  regs.set_ah(0x40);
  regs.bx = handle;
  regs.cx = text.size;
  regs.ds = data_segment;
  regs.dx = text.offset;
  machine.interrupt(0x21, regs);
}

void set_video_mode(pc::Machine& machine, pc::VideoMode mode) {
  pc::Registers regs;
  regs.set_ah(0x00);
  regs.set_al(static_cast<uint8_t>(mode));
  machine.interrupt(0x10, regs);
}

uint8_t read_key(pc::Machine& machine) {
  pc::Registers regs;
  regs.set_ah(0x08);
  machine.interrupt(0x21, regs);
  return regs.al();
}

void exit_program(pc::Machine& machine, uint8_t code) {
  pc::Registers regs;
  regs.set_ah(0x4C);
  regs.set_al(code);
  machine.interrupt(0x21, regs);
}

constexpr uint16_t standard_output = 1;
constexpr uint16_t standard_error = 2;
constexpr uint8_t escape_key = 27;

void show_window(pc::Machine& machine, uint16_t data_segment, uint16_t window_offset) {
  draw_window(machine.memory.bytes(picture_segment(data_segment), 0, picture_area_bytes), window_offset,
              machine.memory.bytes(pc::display_segment, 0, pc::display_memory_bytes));
}

// The key loop; comes back when the user quits.
void view(pc::Machine& machine, uint16_t data_segment) {
  const StaticData& data = static_data();
  uint16_t window_offset = 0;
  show_window(machine, data_segment, window_offset);
  for (;;) {
    const uint8_t key = read_key(machine);
    if (key == 0) {
      if (const auto moved = scroll_offset(read_key(machine), window_offset)) {
        window_offset = *moved;
        show_window(machine, data_segment, window_offset);
        continue;
      }
    } else if (key == escape_key || key == 'q' || key == 'Q') {
      return;
    }
    write_text(machine, data_segment, standard_output, data.bell);
  }
}

uint8_t run_vistel(pc::Machine& machine, const pc::ProgramStart& start) {
  const StaticData& data = static_data();
  const uint16_t ds = start.data_segment;
  const pc::Psp psp(machine.memory, start.psp_segment);
  if (split_command_tail(psp.command_tail(), machine.memory.bytes(ds, data.words_offset, words_bytes)) == 0) {
    for (const Text& item : data.help) write_text(machine, ds, standard_output, item);
    return 0;
  }

  pc::Registers regs;
  regs.set_ah(0x3D);
  regs.set_al(0x00);  // read only; DOS handles never translate
  regs.ds = ds;
  regs.dx = data.words_offset;
  machine.interrupt(0x21, regs);
  if (regs.carry) {
    write_text(machine, ds, standard_error, data.open_failure_prefix);
    write_text(machine, ds, standard_error, data.c_errors[static_cast<std::size_t>(c_error_for(regs.ax))]);
    write_text(machine, ds, standard_error, data.line_feed);
    return 1;
  }
  const uint16_t handle = regs.ax;

  write_text(machine, ds, standard_output, data.reading);
  load_picture(machine, ds, handle);
  set_video_mode(machine, pc::VideoMode::graphics_640x400);
  view(machine, ds);
  set_video_mode(machine, pc::VideoMode::text_80x25);
  return 0;
}

void vistel_entry(pc::Machine& machine, const pc::ProgramStart& start) {
  exit_program(machine, run_vistel(machine, start));
}

}  // namespace

std::string_view help_text() {
  static const std::string text = [] {
    std::string all;
    for (std::string_view item : help_items) all += item;
    return all;
  }();
  return text;
}

std::string_view error_text(uint16_t dos_error) {
  return c_error_texts[static_cast<std::size_t>(c_error_for(dos_error))];
}

int split_command_tail(std::span<const uint8_t> tail, std::span<uint8_t> words) {
  int count = 0;
  std::size_t out = 0;
  bool in_word = false;
  bool quoted = false;
  for (const uint8_t c : tail) {
    if (!quoted && (c == ' ' || c == '\t')) {
      if (in_word) words[out++] = 0;
      in_word = false;
      continue;
    }
    if (!in_word) ++count;
    in_word = true;
    if (c == '"') {
      quoted = !quoted;
    } else {
      words[out++] = c;
    }
  }
  if (in_word) words[out] = 0;
  return count;
}

uint16_t picture_segment(uint16_t data_segment) {
  return static_cast<uint16_t>(read_buffer_segment(data_segment) + buffer_paragraphs);
}

void load_picture(pc::Machine& machine, uint16_t data_segment, uint16_t handle) {
  const uint16_t buffer_segment = read_buffer_segment(data_segment);
  pc::Registers regs;
  regs.set_ah(0x3F);
  regs.bx = handle;
  regs.cx = read_buffer_bytes;
  regs.ds = buffer_segment;
  regs.dx = 0;
  machine.interrupt(0x21, regs);
  const uint16_t byte_count = regs.carry ? 0 : regs.ax;
  decode_picture(machine.memory.bytes(buffer_segment, 0, read_buffer_bytes), byte_count,
                 machine.memory.bytes(picture_segment(data_segment), 0, picture_area_bytes));
}

const pc::Program& vistel_program() {
  static const pc::Program program = [] {
    const StaticData& data = static_data();
    pc::Program p;
    p.file_name = "VISTEL.EXE";
    p.image.code_bytes = code_bytes;
    p.image.static_data_bytes = data.total_bytes;
    p.image.initial_stack_bytes = stack_bytes;
    p.image.initial_data = data.initial;
    p.entry = vistel_entry;
    return p;
  }();
  return program;
}

}  // namespace vistel
