// The floor of a conversion's whole process: a static program that does
// nothing but replace its destination file with COUNT bytes, the way korvan's
// host replaces a PIC file, so the whole-process benchmark can tell what any
// program that writes that file pays for starting and for the file alone.
//
//   replace_floor DEST COUNT
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::size_t count = std::strtoul(argv[2], nullptr, 10);
  void* const bytes = std::calloc(count + 1, 1);
  const int fd = ::open(argv[1], O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (bytes == nullptr || fd < 0) return 1;
  const bool written = ::write(fd, bytes, count) == static_cast<ssize_t>(count);
  return ::close(fd) == 0 && written ? 0 : 1;
}
