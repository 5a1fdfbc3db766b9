// File layer on DOS handles: names and mode strings in, DOS handles out, and
// transfers in text or binary mode as the handle mode table says.
//
// Handle mode table (16 bytes at layout::handle_modes), one entry a handle:
//   0 closed   1 binary   2 text
// Open mode value: DOS access code (0 read, 1 write, 2 both) + 4 for binary.
#include "converter/runtime/internal.h"

namespace korvan {

using detail::data_byte;
using detail::registers_for;
using detail::set_data_word;
namespace dos = detail::dos;

namespace {

constexpr uint16_t table_handles = 16;
constexpr uint16_t first_closed_by_stop = 5;
constexpr uint16_t binary_flag = 4;
constexpr uint8_t carriage_return = 0x0D;
constexpr uint8_t line_feed = 0x0A;
constexpr uint8_t ctrl_z = 0x1A;

// Raises INT 21h under the layer's rule: success sets file_error to 0,
// failure sets it to DOS's code (AX). True on success.
bool file_call(Cpu& cpu, pc::Registers& regs) {
  detail::int21(cpu, regs);
  set_data_word(cpu, layout::file_error, regs.carry ? regs.ax : 0);
  return !regs.carry;
}

pc::Registers transfer_registers(const Cpu& cpu, uint8_t function, uint16_t handle, NearPtr buffer, uint16_t count) {
  pc::Registers regs = registers_for(cpu, function);
  regs.bx = handle;
  regs.cx = count;
  regs.dx = buffer;
  return regs;
}

// One byte through DOS with no bookkeeping: the text paths leave file_error
// alone.
pc::Registers transfer_byte(Cpu& cpu, uint8_t function, uint16_t handle, NearPtr at) {
  pc::Registers regs = transfer_registers(cpu, function, handle, at, 1);
  detail::int21(cpu, regs);
  return regs;
}

bool read_byte(Cpu& cpu, uint16_t handle, NearPtr at) {
  const pc::Registers regs = transfer_byte(cpu, dos::read_file, handle, at);
  return !regs.carry && regs.ax != 0;
}

// The count DOS reports for the byte is not examined.
bool write_byte(Cpu& cpu, uint16_t handle, NearPtr at) {
  return !transfer_byte(cpu, dos::write_file, handle, at).carry;
}

// The registers are taken where the caller built them: a copy of them, read
// back whole just after their fields were stored one by one, would stall.
int32_t transfer_binary(Cpu& cpu, pc::Registers& regs) { return file_call(cpu, regs) ? regs.ax : -1; }

// Carriage returns are dropped; Ctrl-Z ends the read and stays, uncounted,
// where it landed.
int32_t read_text(Cpu& cpu, uint16_t handle, NearPtr buffer, uint16_t count) {
  uint16_t stored = 0;
  while (stored < count) {
    const auto at = static_cast<NearPtr>(buffer + stored);
    if (!read_byte(cpu, handle, at)) break;
    const uint8_t c = data_byte(cpu, at);
    if (c == ctrl_z) break;
    if (c != carriage_return) ++stored;
  }
  return stored;
}

// Each line feed goes out after a carriage return of its own; the result
// counts the source bytes finished.
int32_t write_text(Cpu& cpu, uint16_t handle, NearPtr buffer, uint16_t count) {
  const NearPtr carriage_return_text = text_address(RuntimeText::line_end);
  uint16_t done = 0;
  for (; done < count; ++done) {
    const auto at = static_cast<NearPtr>(buffer + done);
    if (data_byte(cpu, at) == line_feed && !write_byte(cpu, handle, carriage_return_text)) break;
    if (!write_byte(cpu, handle, at)) break;
  }
  return done;
}

using TextTransfer = int32_t (*)(Cpu&, uint16_t handle, NearPtr buffer, uint16_t count);

// A read or write as the handle mode table says: no DOS call for 0 bytes or
// a closed handle, byte by byte in text mode, one DOS call in binary mode.
int32_t transfer(Cpu& cpu, uint8_t function, TextTransfer text_transfer, uint16_t handle, NearPtr buffer,
                 uint16_t count) {
  if (count == 0) {
    set_data_word(cpu, layout::file_error, 0);
    return 0;
  }
  switch (handle_mode(cpu, handle)) {
    case HandleMode::closed:
      return -1;
    case HandleMode::text:
      return text_transfer(cpu, handle, buffer, count);
    case HandleMode::binary:
      break;
  }
  pc::Registers regs = transfer_registers(cpu, function, handle, buffer, count);
  return transfer_binary(cpu, regs);
}

}  // namespace

HandleMode handle_mode(const Cpu& cpu, uint16_t handle) {
  if (handle >= table_handles) return HandleMode::binary;
  return static_cast<HandleMode>(data_byte(cpu, static_cast<NearPtr>(layout::handle_modes + handle)));
}

void set_handle_mode(Cpu& cpu, uint16_t handle, HandleMode mode) {
  if (handle >= table_handles) return;
  detail::set_data_byte(cpu, static_cast<NearPtr>(layout::handle_modes + handle), static_cast<uint8_t>(mode));
}

uint16_t file_error(const Cpu& cpu) { return detail::data_word(cpu, layout::file_error); }

uint8_t lower_case(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 0x20) : c; }

int32_t open_file(Cpu& cpu, NearPtr name, NearPtr mode_string) {
  enum class Disposition { none, open, create, append };
  Disposition disposition = Disposition::none;
  bool read = false;
  bool write = false;
  bool binary = false;
  const auto take = [&disposition](Disposition first) {
    if (disposition == Disposition::none) disposition = first;
  };
  for (NearPtr at = mode_string;; ++at) {
    const uint8_t c = lower_case(data_byte(cpu, at));
    if (c == 0) break;
    switch (c) {
      case 'r':
        take(Disposition::open);
        read = true;
        break;
      case 'w':
        take(Disposition::create);
        write = true;
        break;
      case 'a':
        take(Disposition::append);
        write = true;
        break;
      case 'b':
        binary = true;
        break;
      default:
        return 0;
    }
  }
  if (disposition == Disposition::none) return 0;

  const uint16_t access = read && write ? 2 : write ? 1 : 0;
  const auto value = static_cast<uint16_t>(access + (binary ? binary_flag : 0));
  int32_t handle = -1;
  switch (disposition) {
    case Disposition::open:
      handle = open_handle(cpu, name, value, 0);
      break;
    case Disposition::create:
      handle = open_handle(cpu, name, value, create_request);
      break;
    case Disposition::append:
      handle = open_handle(cpu, name, value, 0);
      if (handle == -1) handle = create_handle(cpu, name, value);
      if (handle != -1) seek_file(cpu, static_cast<uint16_t>(handle), 0, 2);
      break;
    case Disposition::none:
      break;
  }
  return handle == -1 ? 0 : handle;
}

int32_t open_handle(Cpu& cpu, NearPtr name, uint16_t open_mode_value, uint16_t request) {
  if (request == create_request) return create_handle(cpu, name, open_mode_value);
  pc::Registers regs = registers_for(cpu, dos::open_file);
  regs.set_al(static_cast<uint8_t>(open_mode_value < 3 ? open_mode_value : open_mode_value - binary_flag));
  regs.dx = name;
  if (!file_call(cpu, regs)) return -1;
  record_handle_mode(cpu, regs.ax, open_mode_value);
  return regs.ax;
}

int32_t create_handle(Cpu& cpu, NearPtr name, uint16_t open_mode_value) {
  pc::Registers regs = registers_for(cpu, dos::create_file);
  regs.cx = 0;  // normal file attribute
  regs.dx = name;
  if (!file_call(cpu, regs)) return -1;
  record_handle_mode(cpu, regs.ax, open_mode_value);
  return regs.ax;
}

void record_handle_mode(Cpu& cpu, int32_t handle, uint16_t open_mode_value) {
  if (handle < 0 || handle >= table_handles) return;
  set_handle_mode(cpu, static_cast<uint16_t>(handle),
                  open_mode_value >= binary_flag ? HandleMode::binary : HandleMode::text);
}

int32_t read_file(Cpu& cpu, uint16_t handle, NearPtr buffer, uint16_t count) {
  return transfer(cpu, dos::read_file, read_text, handle, buffer, count);
}

int32_t read_far(Cpu& cpu, uint16_t handle, Segment segment, uint16_t offset, uint16_t count) {
  if (count == 0) {
    set_data_word(cpu, layout::file_error, 0);
    return 0;
  }
  pc::Registers regs = transfer_registers(cpu, dos::read_file, handle, offset, count);
  regs.ds = segment;
  return transfer_binary(cpu, regs);
}

int32_t write_file(Cpu& cpu, uint16_t handle, NearPtr buffer, uint16_t count) {
  return transfer(cpu, dos::write_file, write_text, handle, buffer, count);
}

int32_t seek_file(Cpu& cpu, uint16_t handle, int32_t offset, uint16_t origin) {
  pc::Registers regs = registers_for(cpu, dos::seek_file);
  regs.set_al(static_cast<uint8_t>(origin));
  regs.bx = handle;
  const auto distance = static_cast<uint32_t>(offset);
  regs.cx = static_cast<uint16_t>(distance >> 16);
  regs.dx = static_cast<uint16_t>(distance);
  if (!file_call(cpu, regs)) return -1;
  return static_cast<int32_t>(uint32_t{regs.dx} << 16 | regs.ax);
}

int32_t close_file(Cpu& cpu, uint16_t handle) {
  if (handle >= table_handles || handle_mode(cpu, handle) == HandleMode::closed) return -1;
  set_handle_mode(cpu, handle, HandleMode::closed);
  pc::Registers regs = registers_for(cpu, dos::close_file);
  regs.bx = handle;
  return file_call(cpu, regs) ? 0 : -1;
}

void close_all_files(Cpu& cpu) {
  for (uint16_t handle = first_closed_by_stop; handle < table_handles; ++handle) {
    if (handle_mode(cpu, handle) != HandleMode::closed) close_file(cpu, handle);
  }
}

int32_t delete_file(Cpu& cpu, NearPtr name) {
  pc::Registers regs = registers_for(cpu, dos::delete_file);
  regs.dx = name;
  return file_call(cpu, regs) ? 0 : -1;
}

int32_t canonical_name(Cpu& cpu, NearPtr name, NearPtr buffer) {
  pc::Registers regs = registers_for(cpu, dos::canonical_name);
  regs.si = name;
  regs.di = buffer;
  return file_call(cpu, regs) ? 0 : -1;
}

}  // namespace korvan
