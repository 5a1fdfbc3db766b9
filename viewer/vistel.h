// vistel: shows a 576x720 MacPaint picture on the AT&T PC6300's 640x400
// two-colour screen and moves a 400-row window over it with the keys.
//
// The program is a tenant of the emulated PC: it reaches the world only
// through INT 21h, INT 10h and display memory. The codecs below are pure
// functions over byte spans; the program wraps them in a few DOS calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "pc/door/door.h"

namespace vistel {

// The picture bitmap: 720 rows of 72 bytes, top row first, most significant
// bit leftmost, a set bit lit (white).
inline constexpr int picture_width = 576;
inline constexpr int picture_height = 720;
inline constexpr uint16_t picture_row_bytes = 72;
inline constexpr uint16_t picture_bitmap_bytes = picture_row_bytes * picture_height;  // 51,840

// The program's two static buffers, filled once.
inline constexpr uint16_t read_buffer_bytes = 64400;
inline constexpr uint16_t picture_area_bytes = 64400;

inline constexpr uint16_t macbinary_header_bytes = 128;
inline constexpr uint16_t macpaint_header_bytes = 512;

// The window shows 400 picture rows; its offset is a byte offset into the
// picture bitmap, always a multiple of two rows.
inline constexpr int window_rows = 400;
inline constexpr uint16_t window_step_bytes = 2 * picture_row_bytes;                               // 144
inline constexpr uint16_t window_page_bytes = 100 * picture_row_bytes;                             // 7,200
inline constexpr uint16_t window_offset_max = (picture_height - window_rows) * picture_row_bytes;  // 23,040

// True when the file's first bytes (those that were read) are a MacBinary
// header: either the simple name test (big-endian word at 0 from 1 to 63,
// that many name bytes from 32 to 127, then a zero byte) or a standard
// MacBinary header of a MacPaint document (byte 0 zero, name length 1 to 63,
// bytes 74 and 82 zero, type "PNTG" at 65). A byte the test needs that lies
// beyond the bytes read fails the test.
bool has_macbinary_header(std::span<const uint8_t> file_bytes);

// Decodes the first byte_count bytes of the read buffer into the picture
// area: PackBits from byte 640 when the file has a MacBinary header, else
// from byte 512, every byte inverted. Bytes past byte_count are taken from
// the read buffer as they are (zero in the program); a control byte whose
// data lies past the read buffer ends decoding, and output stops at the end
// of the picture area. What the stream does not reach is cleared (unlit).
void decode_picture(std::span<const uint8_t> read_buffer, std::size_t byte_count, std::span<uint8_t> picture_area);

// Copies 400 picture rows from window_offset (a multiple of 144 up to
// 23,040) into the four banks of mode 40h display memory: screen row r gets
// picture row window_offset / 72 + r in its leftmost 72 bytes. Bytes 72..79
// of each screen row and the banks' undisplayed tails are left untouched.
void draw_window(std::span<const uint8_t> picture_bitmap, uint16_t window_offset, std::span<uint8_t> display_memory);

// The scroll table: the window offset after the extended key with this scan
// code, or nothing when the key does not scroll.
std::optional<uint16_t> scroll_offset(uint8_t scan_code, uint16_t window_offset);

// Splits a DOS command tail into words at blanks and tabs; a double quote
// starts or ends a stretch in which blanks and tabs belong to the word, and
// is itself dropped. The words are written one after another into words,
// each ended by a NUL; words must hold at least tail.size() + 1 bytes.
// Returns the number of words.
int split_command_tail(std::span<const uint8_t> tail, std::span<uint8_t> words);

// The C library's text for a DOS error code, as the open failure reports it.
std::string_view error_text(uint16_t dos_error);

// What the program writes: the help text's twelve items, one after the other.
std::string_view help_text();
inline constexpr std::string_view reading_message = "\nReading data for picture...\n";
inline constexpr std::string_view open_failure_prefix = "Open failed on input file: ";

// The program as DOS loads it: code, static data (texts, the command's first
// word, the read buffer and the picture area), stack.
const pc::Program& vistel_program();

// Reads the opened file with one 64,400-byte request into the program's read
// buffer and decodes it into its picture area. A failed read leaves the
// picture all unlit. data_segment is the program's, as DOS gave it.
void load_picture(pc::Door& door, uint16_t data_segment, uint16_t handle);

// Where the program's picture area lies in emulated memory.
uint16_t picture_segment(uint16_t data_segment);

}  // namespace vistel
