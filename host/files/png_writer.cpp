#include "host/files/png_writer.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace host {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// How the picture data is deflated. Frames come one a screen, many in a
// run, and are read by programs: stored blocks cost a fraction of any
// compression, with deflate's smallest state, which needs no fresh memory
// each frame. Pictures and screenshots that a person keeps are compressed
// as usual.
enum class Deflate : uint8_t { stored, compressed };

// libpng reports errors by longjmp; this function holds no C++ objects that
// need destroying between setjmp and the calls that may jump.
bool write_png_stream(std::FILE* file, const OneBitPicture& picture, Deflate deflate) {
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

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// Creates the file name afresh (never over an existing one) and writes the
// picture into it; false when the name exists. A file written in part is
// removed. Messages call it shown.
bool write_new_file(const std::string& name, const std::string& shown, const OneBitPicture& picture, Deflate deflate) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    fail("cannot create " + shown);
  }
  FilePtr file(::fdopen(fd, "wb"));
  bool whole = false;
  // Buffered whole, a frame reaches the host in one write.
  std::array<char, 0x10000> buffer;
  if (file) {
    std::setvbuf(file.get(), buffer.data(), _IOFBF, buffer.size());
    const bool written = write_png_stream(file.get(), picture, deflate);
    whole = std::fclose(file.release()) == 0 && written;
  } else {
    ::close(fd);
  }
  if (!whole) {
    const int error = errno;
    ::unlink(name.c_str());
    errno = error;
    fail("cannot write " + shown);
  }
  return true;
}

OneBitPicture picture_of(const pc::GraphicsFrame& frame) { return {pc::screen_width, pc::screen_height, frame}; }

// Puts the whole new file in the place of path. An existing file is
// exchanged with it and then removed under the temporary name: a rename
// over it would make ext4 write the new file out at once. Anything else at
// path (nothing, a link, a folder) meets a plain rename, as does a file
// system that cannot exchange.
bool put_in_place(const std::string& temporary, const std::string& path) {
  struct stat old {};
  if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
      ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
    ::unlink(temporary.c_str());
    return true;
  }
  return ::rename(temporary.c_str(), path.c_str()) == 0;
}

void replace_with_png(const std::string& path, const OneBitPicture& picture, Deflate deflate) {
  // A fresh name beside path, made with the mode a new file gets.
  for (int attempt = 0;; ++attempt) {
    const std::string temporary = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    if (!write_new_file(temporary, path, picture, deflate)) continue;
    if (put_in_place(temporary, path)) return;
    const int error = errno;
    ::unlink(temporary.c_str());
    errno = error;
    fail("cannot put " + path + " in place");
  }
}

}  // namespace

void write_png(const std::string& path, const OneBitPicture& picture) {
  replace_with_png(path, picture, Deflate::compressed);
}

void write_png(const std::string& path, const pc::GraphicsFrame& frame) {
  replace_with_png(path, picture_of(frame), Deflate::stored);
}

std::string save_screenshot(std::string_view prefix, const pc::GraphicsFrame& frame) {
  for (int number = 1; number <= 9999; ++number) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "-screen-%04d.png", number);
    const std::string name = std::string(prefix) + suffix;
    // Created afresh, so the first free number is taken even when another
    // process saves at the same moment.
    if (write_new_file(name, name, picture_of(frame), Deflate::compressed)) return name;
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
