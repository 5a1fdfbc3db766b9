// pic2png PIC PNG: a PIC file as KORVAN writes it, as a PNG picture that
// looks as the picture looks in MacPaint (paper white, ink black). A host
// command of ours, not a DOS program.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/commands/host_options.h"
#include "host/commands/run.h"
#include "host/files/output_file.h"
#include "host/files/png_writer.h"
#include "host/pic/pic_reader.h"

namespace {

// clang-format off
constexpr std::string_view help =
    "Usage: pic2png PIC PNG\n"
    "Writes the picture of the PIC file PIC, as KORVAN writes it (576x720 or\n"
    "1152x1440), as the PNG file PNG: one bit a pixel, paper white and ink\n"
    "black, as the picture looks in MacPaint. PNG is written where nobody sees\n"
    "it and put in place only when whole, so a failure leaves a file of that\n"
    "name as it was; a symbolic link stays and its file is replaced, and a\n"
    "device, FIFO or socket is written as it is, never replaced. PNG - is\n"
    "standard output (a file named - is ./-).\n"
    "\n"
    "  --help        alone, this text; a file of that name is ./--help\n"
    "  --version     alone, the version\n"
    "  exit code 0   the PNG file was written\n"
    "  exit code 1   it was not: a wrong command line, a file that cannot be\n"
    "                read, is not a PIC file, is cut short or is damaged, or a\n"
    "                PNG file that cannot be written; one line on standard error\n"
    "                says why\n"
    "See the manual page: man pic2png.\n";
// clang-format on

// The whole file; throws std::runtime_error with a sentence. Reads no more
// than a PIC file can hold and one byte, so that a huge file is refused
// without being read whole.
std::vector<uint8_t> read_pic_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  std::vector<uint8_t> bytes(korvan::max_pic_file_bytes + 1);
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const std::string reason = std::strerror(errno);
      ::close(fd);
      throw std::runtime_error("cannot read " + path + ": " + reason);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  bytes.resize(filled);
  return bytes;
}

// Whether both names are one file (the PNG would replace the PIC file).
bool same_file(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

int fail(const std::string& message) {
  host::report_failure("pic2png", message);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  switch (host::host_option(argc, argv)) {
    case host::HostOption::help:
      host::print_text(help);
      return 0;
    case host::HostOption::version:
      host::print_version("pic2png");
      return 0;
    case host::HostOption::none:
      break;
  }
  if (argc != 3) return fail("usage: pic2png PIC PNG");
  const std::string pic_path = argv[1];
  const std::string png_path = argv[2];

  try {
    const korvan::PicResult result = korvan::read_pic(read_pic_file(pic_path));
    if (!result.error.empty()) return fail(pic_path + ": " + result.error);
    const host::OneBitPicture picture{result.pic.width, result.pic.height, result.pic.bitmap};
    if (png_path == "-") {
      const int error = host::write_all(STDOUT_FILENO, host::png_file_bytes(picture));
      if (error != 0) return fail(std::string("cannot write PNG to standard output: ") + std::strerror(error));
      return 0;
    }
    if (same_file(pic_path, png_path)) return fail(png_path + " is the PIC file itself");
    host::write_png(png_path, picture);
    return 0;
  } catch (const std::runtime_error& failure) {
    return fail(failure.what());
  }
}
