/*
 * Implements host files and directories with POSIX calls, giving failures back as errno values.
 * Opening and creating share open_fd, which wraps the descriptor in an FdFile. That object has two
 * positions to keep in step, the descriptor's own offset and the bytes waiting in pending_, so
 * reads and seeks flush before they touch the descriptor.
 */
#include "host/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace host {

namespace {

pc::HostResult<std::unique_ptr<pc::HostFile>> open_fd(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return {nullptr, errno};
  struct stat status {};
  // A directory opens without error for reading, so it has to be caught here.
  if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    ::close(fd);
    return {nullptr, EISDIR};
  }
  // O_RDONLY is zero on Linux, so the access bits are masked and compared, not tested as a flag.
  const auto writes = (flags & O_ACCMODE) == O_RDONLY ? FdFile::Writes::through : FdFile::Writes::kept_back;
  return {std::make_unique<FdFile>(fd, FdFile::Ownership::owned, writes), 0};
}

int open_flags(pc::Access access) {
  switch (access) {
    case pc::Access::read:
      return O_RDONLY;
    case pc::Access::write:
      return O_WRONLY;
    case pc::Access::read_write:
      break;
  }
  return O_RDWR;
}

int whence_of(pc::SeekOrigin origin) {
  switch (origin) {
    case pc::SeekOrigin::start:
      return SEEK_SET;
    case pc::SeekOrigin::current:
      return SEEK_CUR;
    case pc::SeekOrigin::end:
      break;
  }
  return SEEK_END;
}

}  // namespace

// An error from this close is lost; callers who need it call close themselves first.
FdFile::~FdFile() { close(); }

pc::HostResult<std::size_t> FdFile::read(std::span<uint8_t> buffer) {
  if (const int error = flush(); error != 0) return {0, error};
  for (;;) {
    const ssize_t count = ::read(fd_, buffer.data(), buffer.size());
    if (count >= 0) return {static_cast<std::size_t>(count), 0};
    if (errno != EINTR) return {0, errno};
  }
}

pc::HostResult<std::size_t> FdFile::write(std::span<const uint8_t> data) {
  if (writes_ == Writes::through) return write_through(data);
  // With 60000 bytes waiting, 6000 more would pass 65536, so the 60000 go out first and the 6000
  // wait.
  if (pending_.size() + data.size() > write_buffer_bytes) {
    if (const int error = flush(); error != 0) return {0, error};
  }
  // Order holds: if anything was waiting, a piece this large has already forced the flush above.
  if (data.size() >= write_buffer_bytes) return write_through(data);
  pending_.insert(pending_.end(), data.begin(), data.end());
  return {data.size(), 0};
}

int FdFile::flush() {
  if (pending_.empty()) return 0;
  const int error = write_through(pending_).error;
  // Cleared after a failure too, so the same bytes are not tried again, nor their error reported
  // twice.
  pending_.clear();
  return error;
}

pc::HostResult<std::size_t> FdFile::write_through(std::span<const uint8_t> data) {
  std::size_t written = 0;
  while (written < data.size()) {
    const ssize_t count = ::write(fd_, data.data() + written, data.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return {written, errno};
    }
    written += static_cast<std::size_t>(count);
  }
  return {written, 0};
}

pc::HostResult<uint64_t> FdFile::seek(int64_t offset, pc::SeekOrigin origin) {
  // A seek from the current position counts from the descriptor's offset, which lags behind by the
  // waiting bytes: at 100 with 20 waiting, the program is at 120.
  if (const int error = flush(); error != 0) return {0, error};
  const off_t position = ::lseek(fd_, static_cast<off_t>(offset), whence_of(origin));
  if (position < 0) return {0, errno};
  return {static_cast<uint64_t>(position), 0};
}

int FdFile::close() {
  // A second close, such as the destructor's, finds fd_ at -1 and does nothing.
  if (fd_ < 0 || ownership_ == Ownership::borrowed) return 0;
  const int flush_error = flush();
  const int fd = fd_;
  fd_ = -1;
  // Linux frees the descriptor even when close reports an error, so it is
  // never retried.
  const int close_error = ::close(fd) == 0 ? 0 : errno;
  return flush_error != 0 ? flush_error : close_error;
}

pc::HostResult<std::unique_ptr<pc::HostFile>> PosixFileSystem::open(const std::string& path, pc::Access access) {
  return open_fd(path, open_flags(access));
}

pc::HostResult<std::unique_ptr<pc::HostFile>> PosixFileSystem::create(const std::string& path) {
  return open_fd(path, O_RDWR | O_CREAT | O_TRUNC);
}

pc::HostResult<bool> PosixFileSystem::remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return {false, errno};
  return {true, 0};
}

pc::EntryKind PosixFileSystem::kind(const std::string& path) {
  struct stat status {};
  // Any failure of stat counts as missing, not just an absent name.
  if (::stat(path.c_str(), &status) != 0) return pc::EntryKind::missing;
  return S_ISDIR(status.st_mode) ? pc::EntryKind::directory : pc::EntryKind::file;
}

pc::HostResult<std::vector<std::string>> PosixFileSystem::list_directory(const std::string& path) {
  DIR* directory = ::opendir(path.empty() ? "." : path.c_str());
  if (directory == nullptr) return {{}, errno};
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error; only errno tells them apart.
  errno = 0;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  // Saved before closedir can change it.
  const int error = errno;
  ::closedir(directory);
  if (error != 0) return {{}, error};
  std::ranges::sort(names);
  return {std::move(names), 0};
}

pc::HostResult<std::string> PosixFileSystem::real_path(const std::string& path) {
  const auto resolved = [](const std::string& p) -> pc::HostResult<std::string> {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(p.c_str(), nullptr), &std::free);
    if (!real) return {{}, errno};
    return {real.get(), 0};
  };
  // A name that does not exist yet still gets a path: its folder is resolved and the last part
  // appended as given. Other errors go back unchanged.
  if (auto whole = resolved(path); whole.ok() || whole.error != ENOENT) return whole;
  const auto slash = path.rfind('/');
  // "new.txt" gives ".", "/new.txt" gives "/", and "out/new.txt" gives "out".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  auto real_folder = resolved(folder);
  if (!real_folder.ok()) return real_folder;
  if (real_folder.value != "/") real_folder.value += '/';
  real_folder.value += slash == std::string::npos ? path : path.substr(slash + 1);
  return real_folder;
}

}  // namespace host
