// The floor of a conversion's whole process: a static program that does
// nothing but korvan's file work. It reads the source whole, then replaces
// its destination file with COUNT bytes the way korvan's host replaces a PIC
// file (an unnamed file in the destination's folder, linked under a
// temporary name beside it, which then takes the name by exchange with the
// old file, which is removed), so the whole-process benchmark can tell what
// any program that does that work pays for starting and for the files alone.
//
//   replace_floor SOURCE DEST COUNT
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string target = argv[2];
  const std::size_t count = std::strtoul(argv[3], nullptr, 10);
  void* const bytes = std::calloc(count + 1, 1);
  if (bytes == nullptr) return 1;
  const int source = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (source < 0) return 1;
  static char read_buffer[0x10000];
  for (ssize_t got; (got = ::read(source, read_buffer, sizeof read_buffer)) != 0;) {
    if (got < 0) return 1;
  }
  ::close(source);
  const auto slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) return 1;
  if (::write(fd, bytes, count) != static_cast<ssize_t>(count)) return 1;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const std::string temporary = folder + ".floor.tmp";
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) return 1;
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    ::unlink(temporary.c_str());
  } else if (::rename(temporary.c_str(), target.c_str()) != 0) {
    return 1;
  }
  return ::close(fd) == 0 ? 0 : 1;
}
