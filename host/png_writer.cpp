#include "host/png_writer.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace host {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// How the picture data is deflated. Frames come one a screen, many in a
// run, and are read by programs: stored blocks cost a fraction of any
// compression, with deflate's smallest state, which needs no fresh memory
// each frame. A screenshot, made now and then and kept by a person, is
// compressed as usual.
enum class Deflate : uint8_t { stored, compressed };

// libpng reports errors by longjmp; this function holds no C++ objects that
// need destroying between setjmp and the calls that may jump.
bool write_png_stream(std::FILE* file, const pc::GraphicsFrame& frame, Deflate deflate) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  if (deflate == Deflate::stored) {
    png_set_compression_level(png, Z_NO_COMPRESSION);
    png_set_compression_mem_level(png, 1);
    png_set_compression_window_bits(png, 8);
  }
  // The frame's rows are already PNG's one-bit grey rows: 80 bytes, most
  // significant bit leftmost, 1 white.
  png_set_IHDR(png, info, pc::screen_width, pc::screen_height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int row = 0; row < pc::screen_height; ++row) {
    png_write_row(png, frame.data() + row * pc::screen_row_bytes);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool write_to(FilePtr file, const std::string& path, const pc::GraphicsFrame& frame, Deflate deflate,
              std::string& message) {
  // Buffered whole, the file reaches the host in one write.
  std::array<char, 0x10000> buffer;
  std::setvbuf(file.get(), buffer.data(), _IOFBF, buffer.size());
  const bool written = write_png_stream(file.get(), frame, deflate);
  const bool closed = std::fclose(file.release()) == 0;
  if (!written || !closed) {
    message = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

bool write_png(const std::string& path, const pc::GraphicsFrame& frame, std::string& message) {
  // A file already there is unlinked, not cut to length 0 and written again
  // in place: ext4 then writes such a file out when it is closed, and a
  // cut waits for the disk still writing the old one. A name that cannot be
  // unlinked is left to the open, which reports it or cuts the file.
  ::unlink(path.c_str());
  FilePtr file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    message = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  return write_to(std::move(file), path, frame, Deflate::stored, message);
}

std::string save_screenshot(std::string_view prefix, const pc::GraphicsFrame& frame, std::string& message) {
  for (int number = 1; number <= 9999; ++number) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "-screen-%04d.png", number);
    const std::string name = std::string(prefix) + suffix;
    // O_EXCL takes the first free number even when another process saves at
    // the same moment.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      message = "cannot create " + name + ": " + std::strerror(errno);
      return {};
    }
    FilePtr file(::fdopen(fd, "wb"));
    if (!file) {
      ::close(fd);
      message = "cannot write " + name + ": " + std::strerror(errno);
      return {};
    }
    return write_to(std::move(file), name, frame, Deflate::compressed, message) ? name : std::string{};
  }
  message = "every screenshot name from 0001 to 9999 is taken";
  return {};
}

}  // namespace host
