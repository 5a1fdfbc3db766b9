#include "host/files/png_writer.h"

#include <png.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace host {

namespace {

void append_to(png_structp png, png_bytep data, png_size_t length) {
  auto& out = *static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out.insert(out.end(), data, data + length);
}

// The picture's PNG file, compressed, in out. libpng reports errors by
// longjmp; this function holds no C++ objects that need destroying between
// setjmp and the calls that may jump.
bool compressed_png(const OneBitPicture& picture, std::vector<uint8_t>& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, append_to, nullptr);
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

// The picture's compressed PNG file; when libpng cannot make it, throws
// std::runtime_error naming shown.
std::vector<uint8_t> png_file_of(const OneBitPicture& picture, const std::string& shown) {
  std::vector<uint8_t> out;
  if (!compressed_png(picture, out)) throw std::runtime_error("cannot make the PNG picture for " + shown);
  return out;
}

}  // namespace

void write_png(const std::string& path, const OneBitPicture& picture) {
  replace_file(path, png_file_of(picture, path));
}

std::string save_screenshot(std::string_view prefix, const pc::GraphicsFrame& frame) {
  const auto file = png_file_of({pc::screen_width, pc::screen_height, frame}, std::string(prefix));
  for (int number = 1; number <= 9999; ++number) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "-screen-%04d.png", number);
    const std::string name = std::string(prefix) + suffix;
    // Created afresh, so the first free number is taken even when another
    // process saves at the same moment.
    if (write_new_file(name, name, file)) return name;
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
