#include "host/files/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "host/files/paths.h"

namespace host {

namespace {

// A terminal that has hung up refuses to give its settings with EIO too; a
// file on a failing disk is no terminal at all.
bool hung_up_terminal(int fd) {
  termios settings{};
  return ::tcgetattr(fd, &settings) != 0 && errno == EIO;
}

// Whether the file keeps its bytes where a seek can find them again: a
// file on a disk, or a disk.
bool can_seek(const struct stat& status) { return S_ISREG(status.st_mode) || S_ISBLK(status.st_mode); }

// The whole of a source that cannot seek, at most FdFile::most_held_bytes;
// ENOMEM past that.
pc::HostResult<std::vector<uint8_t>> read_whole(int fd) {
  std::vector<uint8_t> bytes;
  std::size_t filled = 0;
  for (;;) {
    if (bytes.size() == filled)
      bytes.resize(std::min(std::max(filled * 2, std::size_t{0x10000}), FdFile::most_held_bytes + 1));
    const ssize_t count = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return {{}, errno};
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
    if (filled > FdFile::most_held_bytes) return {{}, ENOMEM};
  }
  bytes.resize(filled);
  return {std::move(bytes), 0};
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

FdFile::FdFile(int fd, Ownership ownership, Writes writes, uint64_t reserved_bytes, Position position)
    : fd_(fd),
      ownership_(ownership),
      writes_(writes),
      position_(writes == Writes::kept_back ? Position::own : position),
      reserved_(reserved_bytes) {}

FdFile::FdFile(std::unique_ptr<OutputFile> output)
    : fd_(output->fd()),
      ownership_(Ownership::owned),
      writes_(Writes::through),
      position_(Position::descriptor),
      output_(std::move(output)) {
  // Only a file on a disk has its writes kept back: a new file always is
  // one; what is written in place may be a disk.
  struct stat status {};
  if (!output_->seekable()) {
    held_ = Held{{}, 0, true};
  } else if (output_->way() == OutputFile::Way::new_file || (::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode))) {
    writes_ = Writes::kept_back;
    position_ = Position::own;
  }
}

FdFile::FdFile(std::vector<uint8_t> contents)
    : fd_(-1),
      ownership_(Ownership::owned),
      writes_(Writes::through),
      position_(Position::descriptor),
      held_(Held{std::move(contents)}) {}

FdFile::~FdFile() {
  if (output_) return;  // never closed: a new file does not take its name
  close();
}

pc::HostResult<std::size_t> FdFile::read(std::span<uint8_t> buffer) {
  if (held_) {
    const std::size_t count =
        held_->position < held_->bytes.size() ? std::min(buffer.size(), held_->bytes.size() - held_->position) : 0;
    std::copy_n(held_->bytes.begin() + static_cast<std::ptrdiff_t>(held_->position), count, buffer.begin());
    held_->position += count;
    return {count, 0};
  }
  if (const int error = flush(); error != 0) return {0, error};
  for (;;) {
    const ssize_t count = host_read(buffer);
    if (count >= 0) {
      offset_ += static_cast<uint64_t>(count);
      return {static_cast<std::size_t>(count), 0};
    }
    if (errno != EINTR) return {0, errno};
  }
}

pc::HostResult<std::size_t> FdFile::write(std::span<const uint8_t> data) {
  if (held_) {
    if (!held_->writable) return {0, EBADF};
    if (held_->position + data.size() > most_held_bytes) return {0, EFBIG};
    if (held_->bytes.size() < held_->position + data.size()) held_->bytes.resize(held_->position + data.size());
    std::ranges::copy(data, held_->bytes.begin() + static_cast<std::ptrdiff_t>(held_->position));
    held_->position += data.size();
    return {data.size(), 0};
  }
  if (writes_ == Writes::through) return write_through(data);
  // What is kept back once this is: from its start to the end of this write
  // or of what it kept already.
  const auto kept_end = [&] { return std::max(pending_.size(), pending_at_ + data.size()); };
  if (kept_end() > write_buffer_bytes) {
    if (const int error = flush(); error != 0) return {0, error};
  }
  const Reservation reservation = reserve(offset_ + kept_end());
  if (reservation != Reservation::made || data.size() >= write_buffer_bytes) {
    // Straight to the host, where it shows how much fits.
    if (const int error = flush(); error != 0) return {0, error};
    if (reservation == Reservation::unsupported) writes_ = Writes::through;
    return write_through(data);
  }
  if (pending_.empty()) pending_.reserve(write_buffer_bytes);  // one block, never moved
  // Over what it keeps from its position on, the rest after.
  const std::size_t over = std::min(data.size(), pending_.size() - pending_at_);
  std::copy_n(data.begin(), over, pending_.begin() + static_cast<std::ptrdiff_t>(pending_at_));
  pending_.insert(pending_.end(), data.begin() + static_cast<std::ptrdiff_t>(over), data.end());
  pending_at_ += data.size();
  return {data.size(), 0};
}

// Where the disk has far more room than a buffer holds, what is kept back
// will fit when it is handed over (the disk is asked again after
// checked_bytes more), and nothing is reserved: ext4 scatters a
// file reserved in small steps, and cutting a larger reservation off at the
// end means a discard on a disk mounted with that option (bench/host/NOTES.md).
// Nearer full, the room is reserved to the end of the 4 KiB block that holds
// the last byte, so that the write that does not fit is the one that shows
// it, and no reserved block lies past the end of the file.
FdFile::Reservation FdFile::reserve(uint64_t end) {
  constexpr uint64_t block_bytes = 4096;
  constexpr uint64_t ample_free_bytes = uint64_t{16} << 20;
  constexpr uint64_t checked_bytes = uint64_t{64} << 10;  // a small part of what is ample
  if (end <= reserved_) return Reservation::made;
  struct statfs disk {};
  if (::fstatfs(fd_, &disk) == 0 && uint64_t{disk.f_bavail} * static_cast<uint64_t>(disk.f_bsize) > ample_free_bytes) {
    reserved_ = std::max(end, offset_ + checked_bytes);
    return Reservation::made;
  }
  const uint64_t until = (end + block_bytes - 1) / block_bytes * block_bytes;
  int result = 0;
  do {
    result =
        ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(reserved_), static_cast<off_t>(until - reserved_));
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    reserved_ = until;
    return Reservation::made;
  }
  return errno == ENOSPC || errno == EDQUOT ? Reservation::disk_full : Reservation::unsupported;
}

int FdFile::flush() {
  if (pending_.empty()) return 0;
  const uint64_t start = offset_;
  const int error = write_through(pending_).error;
  offset_ = start + pending_at_;
  pending_.clear();
  pending_at_ = 0;
  return error;
}

ssize_t FdFile::host_read(std::span<uint8_t> buffer) const {
  if (position_ == Position::own) return ::pread(fd_, buffer.data(), buffer.size(), static_cast<off_t>(offset_));
  return ::read(fd_, buffer.data(), buffer.size());
}

ssize_t FdFile::host_write(std::span<const uint8_t> data) const {
  if (position_ == Position::own) return ::pwrite(fd_, data.data(), data.size(), static_cast<off_t>(offset_));
  return ::write(fd_, data.data(), data.size());
}

pc::HostResult<std::size_t> FdFile::write_through(std::span<const uint8_t> data) {
  std::size_t written = 0;
  int error = 0;
  while (written < data.size()) {
    const ssize_t count = host_write(data.subspan(written));
    if (count < 0) {
      if (errno == EINTR) continue;
      error = errno;
      if (error == EPIPE || (error == EIO && hung_up_terminal(fd_))) error = 0;  // the reader has gone
      break;
    }
    written += static_cast<std::size_t>(count);
    offset_ += static_cast<uint64_t>(count);
  }
  return {written, error};
}

pc::HostResult<uint64_t> FdFile::seek(int64_t offset, pc::SeekOrigin origin) {
  if (held_) {
    int64_t base = 0;
    if (origin == pc::SeekOrigin::current) base = static_cast<int64_t>(held_->position);
    if (origin == pc::SeekOrigin::end) base = static_cast<int64_t>(held_->bytes.size());
    if (base + offset < 0) return {0, EINVAL};
    held_->position = static_cast<std::size_t>(base + offset);
    return {held_->position, 0};
  }
  if (position_ == Position::own && origin != pc::SeekOrigin::end) {
    const int64_t base = origin == pc::SeekOrigin::current ? static_cast<int64_t>(offset_ + pending_at_) : 0;
    if (base + offset < 0) return {0, EINVAL};  // as the host refuses it
    const auto at = static_cast<uint64_t>(base + offset);
    if (at >= offset_ && at - offset_ <= pending_.size()) {
      pending_at_ = static_cast<std::size_t>(at - offset_);  // among the bytes kept back
      return {at, 0};
    }
    if (const int error = flush(); error != 0) return {0, error};
    offset_ = at;
    return {offset_, 0};
  }
  if (const int error = flush(); error != 0) return {0, error};
  const off_t position = ::lseek(fd_, static_cast<off_t>(offset), whence_of(origin));
  if (position < 0) return {0, errno};
  offset_ = static_cast<uint64_t>(position);
  return {offset_, 0};
}

int FdFile::close() {
  if (ownership_ == Ownership::borrowed) return 0;
  if (output_) {
    // What was held goes out in one piece; a reader that has gone takes it
    // as a device that takes nothing.
    int error = held_ ? write_through(held_->bytes).error : flush();
    held_.reset();
    if (error == 0) error = output_->finish();
    output_.reset();  // unfinished: the new file is let go of
    fd_ = -1;
    return error;
  }
  held_.reset();
  if (fd_ < 0) return 0;
  const int error = flush();
  const int fd = fd_;
  fd_ = -1;
  // Linux frees the descriptor even when close reports an error, so it is
  // never retried.
  const int close_error = ::close(fd) == 0 ? 0 : errno;
  return error != 0 ? error : close_error;
}

pc::HostResult<std::unique_ptr<pc::HostFile>> PosixFileSystem::open(const std::string& path, pc::Access access) {
  const int flags = open_flags(access);
  const int fd = ::open(path.c_str(), flags | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {nullptr, errno};
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    ::close(fd);
    return {nullptr, EISDIR};
  }
  if (flags == O_RDONLY && !can_seek(status)) {
    auto whole = read_whole(fd);
    ::close(fd);
    if (whole.error == ENOMEM && report_) {
      report_(path + ": more than " + std::to_string(FdFile::most_held_bytes >> 20) +
              " MiB, the most that is read into memory from a file that cannot seek");
    }
    if (!whole.ok()) return {nullptr, whole.error};
    return {std::make_unique<FdFile>(std::move(whole.value)), 0};
  }
  // Only a file on a disk keeps its own position and has its writes kept
  // back; a device takes them as they come.
  if (!S_ISREG(status.st_mode)) return {std::make_unique<FdFile>(fd, FdFile::Ownership::owned), 0};
  if (flags == O_RDONLY) {
    return {std::make_unique<FdFile>(fd, FdFile::Ownership::owned, FdFile::Writes::through, 0, FdFile::Position::own),
            0};
  }
  return {std::make_unique<FdFile>(fd, FdFile::Ownership::owned, FdFile::Writes::kept_back,
                                   static_cast<uint64_t>(status.st_size)),
          0};
}

pc::HostResult<std::unique_ptr<pc::HostFile>> PosixFileSystem::create(const std::string& path) {
  auto output = OutputFile::open(path, OutputFile::Existing::replace);
  if (!output.ok()) return {nullptr, output.error};
  return {std::make_unique<FdFile>(std::move(output.value)), 0};
}

pc::HostResult<bool> PosixFileSystem::remove(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
    return {false, EACCES};  // a device, a FIFO, a socket: never removed
  }
  const auto target = link_target(path);
  if (!target.ok()) return {false, target.error};
  // Through a link: the file it points to (when there is one), then the link.
  if (target.value != path && ::unlink(target.value.c_str()) != 0 && errno != ENOENT) return {false, errno};
  if (::unlink(path.c_str()) != 0) return {false, errno};
  return {true, 0};
}

// What lstat finds, when it is no link; a link's file asked of stat.
pc::PathStatus PosixFileSystem::status(const std::string& path) {
  struct stat found {};
  if (::lstat(path.c_str(), &found) != 0) return {};
  const bool link = S_ISLNK(found.st_mode);
  if (link && ::stat(path.c_str(), &found) != 0) return {pc::EntryKind::missing, {}, true};
  return {S_ISDIR(found.st_mode) ? pc::EntryKind::directory : pc::EntryKind::file, {found.st_dev, found.st_ino}, link};
}

pc::HostResult<std::vector<std::string>> PosixFileSystem::list_directory(const std::string& path) {
  DIR* directory = ::opendir(path.empty() ? "." : path.c_str());
  if (directory == nullptr) return {{}, errno};
  std::vector<std::string> names;
  // Room for every entry at once, judged from the folder's size (file
  // systems seldom spend fewer than 16 bytes on an entry): a large folder's
  // names then fill one block of memory instead of a chain of ever larger
  // copies.
  constexpr std::size_t bytes_an_entry = 16;
  constexpr std::size_t most_reserved = 0x10000;
  struct stat status {};
  if (::fstat(::dirfd(directory), &status) == 0 && status.st_size > 0) {
    names.reserve(std::min(static_cast<std::size_t>(status.st_size) / bytes_an_entry, most_reserved));
  }
  errno = 0;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int error = errno;
  ::closedir(directory);
  if (error != 0) return {{}, error};
  return {std::move(names), 0};
}

pc::HostResult<pc::DirectoryStatus> PosixFileSystem::directory_status(const std::string& path) {
  struct stat status {};
  if (::stat(path.empty() ? "." : path.c_str(), &status) != 0) return {{}, errno};
  if (!S_ISDIR(status.st_mode)) return {{}, ENOTDIR};
  return {{status.st_dev, status.st_ino, static_cast<uint64_t>(std::max<off_t>(status.st_size, 0))}, 0};
}

pc::HostResult<std::size_t> PosixFileSystem::first_held(const std::string& path, std::span<const std::string> names) {
  // Opened for reading, as a listing opens it, so that both fail alike.
  const int directory = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return {0, errno};
  std::size_t held = 0;
  int error = 0;
  for (; held < names.size(); ++held) {
    struct stat status {};
    if (::fstatat(directory, names[held].c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) break;
    // A name too long for the host is one no listing holds.
    if (errno != ENOENT && errno != ENAMETOOLONG) {
      error = errno;
      break;
    }
  }
  ::close(directory);
  return {held, error};
}

pc::HostResult<std::string> PosixFileSystem::real_path(const std::string& path) {
  const auto resolved = [](const std::string& p) -> pc::HostResult<std::string> {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(p.c_str(), nullptr), &std::free);
    if (!real) return {{}, errno};
    return {real.get(), 0};
  };
  const auto target = link_target(path);
  if (!target.ok()) return target;
  if (auto whole = resolved(target.value); whole.ok() || whole.error != ENOENT) return whole;
  auto real_folder = resolved(folder_of(target.value));
  if (!real_folder.ok()) return real_folder;
  if (real_folder.value != "/") real_folder.value += '/';
  real_folder.value += name_of(target.value);
  return real_folder;
}

}  // namespace host
