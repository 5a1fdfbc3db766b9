// The floor of a conversion's whole process: a static program that does
// nothing but replace its destination file with COUNT bytes, the way korvan's
// host replaces a PIC file (an unnamed file in the destination's folder,
// linked under a temporary name beside it, which then takes the name by
// exchange with the old file, which is removed), so the whole-process
// benchmark can tell what any program that writes that file so pays for
// starting and for the file alone.
//
//   replace_floor DEST COUNT
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string target = argv[1];
  const std::size_t count = std::strtoul(argv[2], nullptr, 10);
  void* const bytes = std::calloc(count + 1, 1);
  const auto slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (bytes == nullptr || fd < 0) return 1;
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
