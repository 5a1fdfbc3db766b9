// The PC's vocabulary, as a DOS program and the emulated PC both speak it:
// interrupt numbers, DOS functions and errors, BIOS video modes and display
// memory, the 6845's ports and registers, and the scan codes of extended keys.
#pragma once

#include <cstdint>

namespace pc {

// Software interrupts.
inline constexpr uint8_t video_bios_interrupt = 0x10;
inline constexpr uint8_t dos_interrupt_number = 0x21;

// INT 21h functions (AH) and their registers.
namespace dos_function {
inline constexpr uint8_t read_key_without_echo = 0x08;  // -> AL key; 0 then the scan code for an extended key
inline constexpr uint8_t print_string = 0x09;           // DS:DX text ending in '$'
inline constexpr uint8_t get_version = 0x30;            // -> AL major, AH minor
inline constexpr uint8_t create_file = 0x3C;            // DS:DX name, CX attribute -> AX handle
inline constexpr uint8_t open_file = 0x3D;              // DS:DX name, AL access -> AX handle
inline constexpr uint8_t close_file = 0x3E;             // BX handle
inline constexpr uint8_t read_file = 0x3F;              // BX handle, CX count, DS:DX buffer -> AX count
inline constexpr uint8_t write_file = 0x40;             // BX handle, CX count, DS:DX buffer -> AX count
inline constexpr uint8_t delete_file = 0x41;            // DS:DX name
inline constexpr uint8_t seek_file = 0x42;              // BX handle, AL origin, CX:DX offset -> DX:AX position
inline constexpr uint8_t allocate_memory = 0x48;        // BX paragraphs -> AX segment
inline constexpr uint8_t free_memory = 0x49;            // ES segment
inline constexpr uint8_t resize_memory = 0x4A;          // ES segment, BX paragraphs
inline constexpr uint8_t exit_program = 0x4C;           // AL return code
inline constexpr uint8_t canonical_name = 0x60;         // DS:SI name, ES:DI 128-byte buffer
}  // namespace dos_function

// Open modes (AL of 3Dh, low three bits).
inline constexpr uint8_t open_read_only = 0;
inline constexpr uint8_t open_write_only = 1;
inline constexpr uint8_t open_read_write = 2;

// The predefined handles.
inline constexpr uint16_t standard_input_handle = 0;
inline constexpr uint16_t standard_output_handle = 1;
inline constexpr uint16_t standard_error_handle = 2;
inline constexpr uint16_t auxiliary_handle = 3;  // AUX
inline constexpr uint16_t printer_handle = 4;    // PRN

// DOS error codes, as INT 21h returns them in AX with the carry flag set.
enum class DosError : uint16_t {
  none = 0,
  invalid_function = 1,
  file_not_found = 2,
  path_not_found = 3,
  too_many_open_files = 4,
  access_denied = 5,
  invalid_handle = 6,
  mcb_destroyed = 7,
  insufficient_memory = 8,
  invalid_block = 9,
  invalid_access = 12,
  invalid_drive = 15,
  write_protect = 19,
  general_failure = 31,
  sharing_violation = 32,
};

// INT 10h function 00h: the video modes.
enum class VideoMode : uint8_t { text_80x25 = 0x03, graphics_640x400 = 0x40 };
inline constexpr uint8_t video_set_mode = 0x00;

// Display memory: 32 KiB at B800:0000-BFFF:000F.
//   mode 03h  80x25 text: character/attribute pairs from B800:0000
//   mode 40h  640x400, one bit a pixel, most significant bit leftmost, set
//             bit lit; four banks of 2000h bytes at B800h, BA00h, BC00h,
//             BE00h; screen row r in bank r mod 4 at byte (r div 4) * 80
inline constexpr uint16_t display_segment = 0xB800;
inline constexpr uint32_t display_memory_bytes = 0x8000;
inline constexpr uint16_t display_bank_bytes = 0x2000;
inline constexpr int screen_width = 640;
inline constexpr int screen_height = 400;
inline constexpr int screen_row_bytes = screen_width / 8;

// The 6845 CRT controller of the colour display adapter.
//   port 3D4h  index register: which of R0..R17 the data port reaches
//   port 3D5h  data register
//   R14, R15   cursor location, high and low byte (character cells from the
//              top left of display memory)
inline constexpr uint16_t crtc_index_port = 0x3D4;
inline constexpr uint16_t crtc_data_port = 0x3D5;
inline constexpr uint8_t crtc_cursor_high = 14;
inline constexpr uint8_t crtc_cursor_low = 15;

// Characters that DOS function 08h gives as they are.
inline constexpr uint8_t ctrl_c_key = 0x03;
inline constexpr uint8_t bell_key = 0x07;
inline constexpr uint8_t escape_key = 0x1B;

// Scan codes of the extended keys, as 08h returns them after a 0.
namespace scan {
inline constexpr uint8_t f1 = 59;  // F1..F10 are 59..68
inline constexpr uint8_t home = 71;
inline constexpr uint8_t up = 72;
inline constexpr uint8_t page_up = 73;
inline constexpr uint8_t left = 75;
inline constexpr uint8_t right = 77;
inline constexpr uint8_t end = 79;
inline constexpr uint8_t down = 80;
inline constexpr uint8_t page_down = 81;
inline constexpr uint8_t insert = 82;
inline constexpr uint8_t del = 83;
inline constexpr uint8_t ctrl_left = 115;
inline constexpr uint8_t ctrl_right = 116;
inline constexpr uint8_t ctrl_end = 117;
inline constexpr uint8_t ctrl_page_down = 118;
inline constexpr uint8_t ctrl_home = 119;
inline constexpr uint8_t ctrl_page_up = 132;

constexpr uint8_t function_key(int number) { return static_cast<uint8_t>(f1 + number - 1); }
}  // namespace scan

}  // namespace pc
