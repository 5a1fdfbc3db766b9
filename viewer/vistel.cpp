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

#include "pc/door/vocabulary.h"

namespace vistel {

namespace {

// Each item goes out with its own DOS write when no file is named, while help_text joins the same
// items into one string.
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

// In the order of CError, whose values index this array; a new error needs its text at the same
// position.
constexpr std::array<std::string_view, static_cast<std::size_t>(CError::count)> c_error_texts = {
    "No such file or directory", "Permission denied", "Too many open files",
    "Bad file number",           "Not enough memory", "Invalid argument",
};

// Several DOS errors share one text: file not found, path not found and invalid drive all become
// "No such file or directory". The named cases are tried first, the range after the switch next,
// and what is left counts as an invalid argument.
CError c_error_for(uint16_t dos_error) {
  using E = pc::DosError;
  switch (static_cast<E>(dos_error)) {
    case E::file_not_found:
    case E::path_not_found:
    case E::invalid_drive:
      return CError::no_entry;
    case E::too_many_open_files:
      return CError::too_many_files;
    case E::access_denied:
    case E::invalid_access:
      return CError::access;
    case E::invalid_handle:
      return CError::bad_file;
    case E::mcb_destroyed:
    case E::insufficient_memory:
    case E::invalid_block:
      return CError::no_memory;
    default:
      break;
  }
  // Write protect (19) to sharing buffer exceeded (36): the disk refused.
  if (dos_error >= 19 && dos_error <= 36) return CError::access;
  return CError::invalid_argument;
}

// Enough for the longest DOS command tail, 127 bytes, plus the NUL that split_command_tail puts
// after the last word.
constexpr uint16_t words_bytes = 128;
constexpr uint16_t code_bytes = 0x1000;
constexpr uint16_t stack_bytes = 0x800;
constexpr uint16_t buffer_paragraphs = read_buffer_bytes / pc::paragraph_bytes;
// The division above must be exact, or the picture area's segment would start inside the read
// buffer's last bytes.
static_assert(read_buffer_bytes % pc::paragraph_bytes == 0 && picture_area_bytes == read_buffer_bytes);

// A text in the static data.
struct Text {
  uint16_t offset = 0;
  uint16_t size = 0;
};

// Must sum the same texts that lay_out_static_data adds. A text added only there would run past
// the array and stop the build.
constexpr std::size_t text_bytes = [] {
  std::size_t bytes = reading_message.size() + bell.size() + open_failure_prefix.size() + line_feed.size();
  for (const std::string_view text : help_items) bytes += text.size();
  for (const std::string_view text : c_error_texts) bytes += text.size();
  return bytes;
}();

struct StaticData {
  std::array<uint8_t, text_bytes> initial{};  // the texts
  std::array<Text, help_items.size()> help;
  Text reading, bell, open_failure_prefix, line_feed;
  std::array<Text, c_error_texts.size()> c_errors;
  uint16_t words_offset = 0;
  // Rounded up to a whole paragraph, so that the buffer can be addressed from offset 0 of its own
  // segment.
  uint16_t read_buffer_paragraph = 0;  // from the data segment
  uint32_t total_bytes = 0;
};

constexpr StaticData lay_out_static_data() {
  StaticData data;
  std::size_t laid = 0;
  // Notes the text's offset before the copy moves laid on, so each text starts where the one
  // before it ended.
  const auto add = [&](std::string_view text) {
    const Text placed{static_cast<uint16_t>(laid), static_cast<uint16_t>(text.size())};
    for (const char c : text) data.initial[laid++] = static_cast<uint8_t>(c);
    return placed;
  };
  for (std::size_t i = 0; i < help_items.size(); ++i) data.help[i] = add(help_items[i]);
  data.reading = add(reading_message);
  data.bell = add(bell);
  data.open_failure_prefix = add(open_failure_prefix);
  data.line_feed = add(line_feed);
  for (std::size_t i = 0; i < c_error_texts.size(); ++i) data.c_errors[i] = add(c_error_texts[i]);
  data.words_offset = static_cast<uint16_t>(laid);
  const uint32_t small_data_bytes = data.words_offset + words_bytes;
  // Rounds up: 1,000 bytes of small data would give (1,000 + 15) / 16 = 63 paragraphs, so the
  // buffer would start at byte 1,008.
  data.read_buffer_paragraph =
      static_cast<uint16_t>((small_data_bytes + pc::paragraph_bytes - 1) / pc::paragraph_bytes);
  // 32 bits wide because the two buffers alone take 128,800 bytes, more than a 16-bit size can
  // hold.
  data.total_bytes = data.read_buffer_paragraph * pc::paragraph_bytes + read_buffer_bytes + picture_area_bytes;
  return data;
}

// Laid out when the program is built: a run starts with it in place.
constexpr StaticData static_data = lay_out_static_data();

uint16_t read_buffer_segment(uint16_t data_segment) {
  return static_cast<uint16_t>(data_segment + static_data.read_buffer_paragraph);
}

// DOS and BIOS calls, each as the program makes it.

void write_text(pc::Door& door, uint16_t data_segment, uint16_t handle, Text text) {
  pc::Registers regs;
  regs.set_ah(pc::dos_function::write_file);
  regs.bx = handle;
  regs.cx = text.size;
  regs.ds = data_segment;
  regs.dx = text.offset;
  door.interrupt(pc::dos_interrupt_number, regs);
}

void set_video_mode(pc::Door& door, pc::VideoMode mode) {
  pc::Registers regs;
  regs.set_ah(pc::video_set_mode);
  regs.set_al(static_cast<uint8_t>(mode));
  door.interrupt(pc::video_bios_interrupt, regs);
}

// DOS hands over an extended key in two calls, first 0 and then the scan code, so a caller that
// gets 0 must call again.
uint8_t read_key(pc::Door& door) {
  pc::Registers regs;
  regs.set_ah(pc::dos_function::read_key_without_echo);
  door.interrupt(pc::dos_interrupt_number, regs);
  return regs.al();
}

void exit_program(pc::Door& door, uint8_t code) {
  pc::Registers regs;
  regs.set_ah(pc::dos_function::exit_program);
  regs.set_al(code);
  door.interrupt(pc::dos_interrupt_number, regs);
}

constexpr uint16_t standard_output = pc::standard_output_handle;
constexpr uint16_t standard_error = pc::standard_error_handle;

void show_window(pc::Door& door, uint16_t data_segment, uint16_t window_offset) {
  draw_window(door.memory.bytes(picture_segment(data_segment), 0, picture_area_bytes), window_offset,
              door.memory.bytes(pc::display_segment, 0, pc::display_memory_bytes));
}

// The key loop; comes back when the user quits.
void view(pc::Door& door, uint16_t data_segment) {
  const StaticData& data = static_data;
  uint16_t window_offset = 0;
  show_window(door, data_segment, window_offset);
  for (;;) {
    const uint8_t key = read_key(door);
    if (key == 0) {
      // The second read has to happen even for keys that do not scroll. Left unread, the scan code
      // would pass for a character next time round: Page Down's 51h is 'Q' and would quit.
      if (const auto moved = scroll_offset(read_key(door), window_offset)) {
        // Home at the top yields an offset of 0, which still counts as a result, so the window is
        // redrawn and no bell sounds.
        window_offset = *moved;
        show_window(door, data_segment, window_offset);
        continue;
      }
    } else if (key == pc::escape_key || key == 'q' || key == 'Q') {
      return;
    }
    // Reached by an extended key that does not scroll and by a character that does not quit.
    write_text(door, data_segment, standard_output, data.bell);
  }
}

uint8_t run_vistel(pc::Door& door, const pc::ProgramStart& start) {
  const StaticData& data = static_data;
  const uint16_t ds = start.data_segment;
  const pc::Psp psp(door.memory, start.psp_segment);
  // The words are split straight into the program's own memory, because DOS needs the file name
  // there as a NUL-terminated string. Words after the first are ignored.
  if (split_command_tail(psp.command_tail(), door.memory.bytes(ds, data.words_offset, words_bytes)) == 0) {
    for (const Text& item : data.help) write_text(door, ds, standard_output, item);
    return 0;
  }

  pc::Registers regs;
  regs.set_ah(pc::dos_function::open_file);
  regs.set_al(pc::open_read_only);  // read only; DOS handles never translate
  regs.ds = ds;
  regs.dx = data.words_offset;
  door.interrupt(pc::dos_interrupt_number, regs);
  if (regs.carry) {
    write_text(door, ds, standard_error, data.open_failure_prefix);
    // With carry set, AX holds the DOS error code instead of a handle.
    write_text(door, ds, standard_error, data.c_errors[static_cast<std::size_t>(c_error_for(regs.ax))]);
    write_text(door, ds, standard_error, data.line_feed);
    return 1;
  }
  const uint16_t handle = regs.ax;

  write_text(door, ds, standard_output, data.reading);
  load_picture(door, ds, handle);
  // Switched only after decoding, so the reading message stays on the text screen meanwhile. It
  // must come before view, which draws into display memory at once.
  set_video_mode(door, pc::VideoMode::graphics_640x400);
  view(door, ds);
  set_video_mode(door, pc::VideoMode::text_80x25);
  return 0;
}

void vistel_entry(pc::Door& door, const pc::ProgramStart& start) { exit_program(door, run_vistel(door, start)); }

}  // namespace

// Joined on the first call and kept in a static string, so the returned view stays valid.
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

// Each tail byte writes at most one byte, a character or a closing NUL, and the end may add one
// more NUL; hence the size words needs. The tail "my pic" b gives my pic, NUL, b, NUL and returns
// 2.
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
    // Counted at the word's first byte, even a quote that is then dropped, so "" is a word of no
    // characters. An unclosed quote runs to the end of the tail.
    if (!in_word) ++count;
    in_word = true;
    if (c == '"') {
      quoted = !quoted;
    } else {
      words[out++] = c;
    }
  }
  // No blank follows a word that ends the tail, so its NUL is written here.
  if (in_word) words[out] = 0;
  return count;
}

uint16_t picture_segment(uint16_t data_segment) {
  // The read buffer fills 64,400 / 16 = 4,025 paragraphs, and the picture area starts right after
  // it.
  return static_cast<uint16_t>(read_buffer_segment(data_segment) + buffer_paragraphs);
}

void load_picture(pc::Door& door, uint16_t data_segment, uint16_t handle) {
  const uint16_t buffer_segment = read_buffer_segment(data_segment);
  pc::Registers regs;
  regs.set_ah(pc::dos_function::read_file);
  regs.bx = handle;
  regs.cx = read_buffer_bytes;
  regs.ds = buffer_segment;
  regs.dx = 0;
  door.interrupt(pc::dos_interrupt_number, regs);
  // After a failure AX is an error code, not a count. With 0 bytes the decoder's loop never
  // starts, and it clears the whole picture area.
  const uint16_t byte_count = regs.carry ? 0 : regs.ax;
  decode_picture(door.memory.bytes(buffer_segment, 0, read_buffer_bytes), byte_count,
                 door.memory.bytes(picture_segment(data_segment), 0, picture_area_bytes));
}

const pc::Program& vistel_program() {
  // Static, so the returned reference outlives the call.
  static constexpr pc::Program program{.file_name = "VISTEL.EXE",
                                       .image = {.code_bytes = code_bytes,
                                                 .static_data_bytes = static_data.total_bytes,
                                                 .initial_stack_bytes = stack_bytes,
                                                 .initial_data = static_data.initial},
                                       .entry = vistel_entry};
  return program;
}

}  // namespace vistel
