#include "host/files/png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "host/files/output_file.h"
#include "host/files/paths.h"

namespace host {

namespace {

// Appends what libpng writes to the vector behind its I/O pointer; running
// out of memory is a libpng error, as no exception may cross its frames.
void append_to_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto& bytes = *static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  bool stored = true;
  try {
    bytes.insert(bytes.end(), data, data + length);
  } catch (const std::bad_alloc&) {
    stored = false;
  }
  if (!stored) png_error(png, "out of memory");  // jumps: nothing here needs destroying
}

void flush_nothing(png_structp) {}

// libpng reports errors by longjmp; this function holds no C++ objects that
// need destroying between setjmp and the calls that may jump.
bool encode_png(std::vector<uint8_t>& bytes, const OneBitPicture& picture) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &bytes, append_to_bytes, flush_nothing);
  // The picture's rows are already PNG's one-bit grey rows: most significant
  // bit leftmost, 1 white.
  png_set_IHDR(png, info, picture.width, picture.height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::size_t row_bytes = (picture.width + 7) / 8;
  for (uint32_t row = 0; row < picture.height; ++row) {
    png_write_row(png, picture.rows.data() + row * row_bytes);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

std::vector<uint8_t> png_bytes(const OneBitPicture& picture) {
  std::vector<uint8_t> bytes;
  // Room for the rows as they are (more than compressed ones take) and the
  // chunks around them, so the bytes are seldom moved.
  bytes.reserve(std::size_t{picture.height} * ((picture.width + 7) / 8 + 1) + 1024);
  if (!encode_png(bytes, picture)) throw std::runtime_error("cannot make a PNG picture: out of memory");
  return bytes;
}

OneBitPicture picture_of(const pc::GraphicsFrame& frame) { return {pc::screen_width, pc::screen_height, frame}; }

}  // namespace

std::vector<uint8_t> png_file_bytes(const OneBitPicture& picture) { return png_bytes(picture); }

void write_png(const std::string& path, const OneBitPicture& picture) { write_picture_file(path, png_bytes(picture)); }

std::string save_screenshot(std::string_view prefix, const pc::GraphicsFrame& frame) {
  const std::vector<uint8_t> bytes = png_bytes(picture_of(frame));
  for (int number = 1; number <= 9999; ++number) {
    const std::string name = std::string(prefix) + "-screen-" + four_digits(number) + ".png";
    // Only a name nothing holds is taken, so the first free number is taken
    // even when another process saves at the same moment.
    const auto failure = write_whole_file(name, bytes, OutputFile::Existing::keep);
    if (!failure) return name;
    if (failure->error != EEXIST) throw std::runtime_error(failure_text(name, *failure));
  }
  throw std::runtime_error("every screenshot name from 0001 to 9999 is taken");
}

std::string screenshot_note(std::string_view prefix, const pc::GraphicsFrame& frame) {
  try {
    return "saved " + save_screenshot(prefix, frame);
  } catch (const std::runtime_error& failure) {
    return failure.what();
  }
}

}  // namespace host
