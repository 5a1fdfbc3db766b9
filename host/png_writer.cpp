#include "host/png_writer.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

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

// libpng reports errors by longjmp; this function holds no C++ objects that
// need destroying between setjmp and the calls that may jump.
bool write_png_stream(std::FILE* file, const OneBitPicture& picture) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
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

enum class Created : uint8_t { written, exists, failed };

// Creates the file name afresh (never over an existing one) and writes the
// picture into it; a file written in part is removed. Messages call it shown.
Created write_new_file(const std::string& name, const std::string& shown, const OneBitPicture& picture,
                       std::string& message) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return Created::exists;
    message = "cannot create " + shown + ": " + std::strerror(errno);
    return Created::failed;
  }
  FilePtr file(::fdopen(fd, "wb"));
  bool whole = false;
  if (file) {
    const bool written = write_png_stream(file.get(), picture);
    whole = std::fclose(file.release()) == 0 && written;
  } else {
    ::close(fd);
  }
  if (!whole) {
    message = "cannot write " + shown + ": " + std::strerror(errno);
    ::unlink(name.c_str());
    return Created::failed;
  }
  return Created::written;
}

OneBitPicture picture_of(const pc::GraphicsFrame& frame) { return {pc::screen_width, pc::screen_height, frame}; }

}  // namespace

bool write_png(const std::string& path, const OneBitPicture& picture, std::string& message) {
  // A fresh name beside path, made with the mode a new file gets.
  for (int attempt = 0;; ++attempt) {
    const std::string temporary = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    switch (write_new_file(temporary, path, picture, message)) {
      case Created::exists:
        continue;
      case Created::failed:
        return false;
      case Created::written:
        if (::rename(temporary.c_str(), path.c_str()) == 0) return true;
        message = "cannot put " + path + " in place: " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
  }
}

bool write_png(const std::string& path, const pc::GraphicsFrame& frame, std::string& message) {
  return write_png(path, picture_of(frame), message);
}

std::string save_screenshot(std::string_view prefix, const pc::GraphicsFrame& frame, std::string& message) {
  for (int number = 1; number <= 9999; ++number) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "-screen-%04d.png", number);
    const std::string name = std::string(prefix) + suffix;
    // Created afresh, so the first free number is taken even when another
    // process saves at the same moment.
    switch (write_new_file(name, name, picture_of(frame), message)) {
      case Created::exists:
        continue;
      case Created::failed:
        return {};
      case Created::written:
        return name;
    }
  }
  message = "every screenshot name from 0001 to 9999 is taken";
  return {};
}

}  // namespace host
