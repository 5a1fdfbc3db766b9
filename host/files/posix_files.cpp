#include "host/files/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace host {

struct FdFile::Replacement {
  std::string target;     // the name the file takes, links followed
  std::string temporary;  // its name until then, beside the target; empty while unnamed
  bool target_existed = false;
  int temporary_slot = -1;  // in the names a signal removes
};

namespace {

// The signals that end a process unless it handles them (SIGKILL aside).
constexpr std::array ending_signals{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGXFSZ};

// Temporary names that exist now, removed when a signal ends the process so
// that only SIGKILL can leave one behind. Filled and read without locks: a
// slot is claimed, then its path written, then marked ready; the handler
// touches only ready slots.
class TemporaryNames {
 public:
  int add(const std::string& path) {
    install_handlers();
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < slot_count; ++i) {
      int expected = free_slot;
      if (!slots_[i].state.compare_exchange_strong(expected, claimed)) continue;
      std::memcpy(slots_[i].path, path.c_str(), path.size() + 1);
      slots_[i].state.store(ready);
      return i;
    }
    return -1;  // more than there are slots: this one a signal may leave
  }
  void remove(int slot) {
    if (slot >= 0) slots_[slot].state.store(free_slot);
  }
  // Async-signal-safe.
  void unlink_all() {
    for (auto& slot : slots_) {
      if (slot.state.load() == ready) ::unlink(slot.path);
    }
  }

 private:
  static constexpr int slot_count = 32;
  static constexpr int free_slot = 0, claimed = 1, ready = 2;

  struct Slot {
    std::atomic<int> state{free_slot};
    char path[PATH_MAX];
  };

  static void on_signal(int number);
  void install_handlers() {
    static const bool installed = [] {
      for (std::size_t i = 0; i < ending_signals.size(); ++i) {
        sigaction(ending_signals[i], nullptr, &previous_[i]);
        if (previous_[i].sa_handler == SIG_IGN) continue;  // the process goes on: the names must stay
        struct sigaction action {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        sigaction(ending_signals[i], &action, nullptr);
      }
      return true;
    }();
    (void)installed;
  }

  std::array<Slot, slot_count> slots_{};
  static inline std::array<struct sigaction, ending_signals.size()> previous_{};
};

TemporaryNames temporary_names;

// Removes the temporary names, then lets the signal do what it did before.
void TemporaryNames::on_signal(int number) {
  const int saved_errno = errno;
  temporary_names.unlink_all();
  for (std::size_t i = 0; i < ending_signals.size(); ++i) {
    if (ending_signals[i] == number) sigaction(number, &previous_[i], nullptr);
  }
  ::raise(number);
  errno = saved_errno;
}

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path a chain of symbolic links ends at, whether that exists or not;
// the path itself when it is no link.
pc::HostResult<std::string> link_target(const std::string& path) {
  constexpr int most_links = 40;  // as the kernel follows
  std::string current = path;
  for (int hops = 0; hops < most_links; ++hops) {
    char target[PATH_MAX];
    const ssize_t length = ::readlink(current.c_str(), target, sizeof target);
    if (length < 0) return {current, 0};  // no link (or nothing there): this is the file
    const std::string next(target, static_cast<std::size_t>(length));
    const auto slash = current.rfind('/');
    current = next.starts_with('/') || slash == std::string::npos ? next : current.substr(0, slash + 1) + next;
  }
  return {{}, ELOOP};
}

// ".NAME.XXXXXX" beside the target: plainly ours, and new. The letters come
// from getrandom: std::random_device asks the processor with cpuid, which a
// virtual machine traps (bench/host/NOTES.md).
std::string temporary_name(const std::string& target) {
  constexpr std::size_t longest_name_part = 200;  // so the whole stays within a host name's 255 bytes
  constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<uint8_t, 6> random{};
  if (::getrandom(random.data(), random.size(), GRND_NONBLOCK) != static_cast<ssize_t>(random.size())) {
    random = {static_cast<uint8_t>(::getpid()), static_cast<uint8_t>(::time(nullptr))};  // taken names are retried
  }
  const auto slash = target.rfind('/');
  std::string name = target.substr(0, slash == std::string::npos ? 0 : slash + 1) + "." +
                     name_of(target).substr(0, longest_name_part) + ".";
  for (const uint8_t byte : random) name.push_back(letters[byte % (sizeof letters - 1)]);
  return name;
}

// A terminal that has hung up refuses to give its settings with EIO too; a
// file on a failing disk is no terminal at all.
bool hung_up_terminal(int fd) {
  termios settings{};
  return ::tcgetattr(fd, &settings) != 0 && errno == EIO;
}

pc::HostResult<std::unique_ptr<pc::HostFile>> open_fd(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return {nullptr, errno};
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    ::close(fd);
    return {nullptr, EISDIR};
  }
  // Only a file on a disk has its writes kept back; a device takes them as
  // they come.
  if ((flags & O_ACCMODE) == O_RDONLY || !S_ISREG(status.st_mode)) {
    return {std::make_unique<FdFile>(fd, FdFile::Ownership::owned), 0};
  }
  return {std::make_unique<FdFile>(fd, FdFile::Ownership::owned, FdFile::Writes::kept_back,
                                   static_cast<uint64_t>(status.st_size)),
          0};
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

// Gives the new file the old one's owner, group and permission bits, as
// far as the process may (a process that may not give the owner may still
// give a group it is in); the owner first, as a change of owner clears the
// set-user-ID bit.
void take_over_attributes(int fd, const struct stat& old) {
  [[maybe_unused]] const bool owner_taken =
      ::fchown(fd, old.st_uid, old.st_gid) == 0 || ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
  ::fchmod(fd, old.st_mode & 07777);
}

// Whether the old file's folder lets this process rename over it: a sticky
// folder keeps a file for its owner and the folder's.
bool may_replace_in(const std::string& folder, const struct stat& old) {
  const uid_t self = ::geteuid();
  if (self == 0 || old.st_uid == self) return true;
  struct stat status {};
  return ::stat(folder.c_str(), &status) == 0 && (!(status.st_mode & S_ISVTX) || status.st_uid == self);
}

// A new file for target in its folder, unnamed where the file system can, else
// under a temporary name; -1 with errno when neither can be made.
int open_new_file(const std::string& target, std::string& temporary) {
  const int fd = ::open(folder_of(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
  for (;;) {
    temporary = temporary_name(target);
    const int named = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (named >= 0 || errno != EEXIST) return named;
  }
}

// Gives target the file under temporary: where target exists, the two
// names are exchanged and the old file, now under temporary, removed, for a
// rename over a file makes ext4 write the new one out at once; elsewhere (no
// file there any more, a file system that cannot exchange) a rename. 0 or
// the errno.
int take_name(const std::string& temporary, const std::string& target, bool target_existed) {
  if (target_existed && ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    ::unlink(temporary.c_str());
    return 0;
  }
  return ::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
}

}  // namespace

// Puts the file on descriptor fd_ under its name, unless error (a failure
// before) says it is not whole; returns the error, or the one of putting it
// in place.
int FdFile::put_in_place(Replacement& file, int error) const {
  if (error == 0 && file.temporary.empty()) {
    // An unnamed file is linked under its name; where a file has that name,
    // under a temporary one that then takes the name, with the signals that
    // end the process held until then, so that only SIGKILL can leave the
    // temporary name.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    const auto link_as = [&](const std::string& name) {
      return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    };
    error = file.target_existed ? EEXIST : link_as(file.target);
    if (error == EEXIST) {
      sigset_t held;
      sigemptyset(&held);
      for (const int number : ending_signals) sigaddset(&held, number);
      sigset_t before;
      ::pthread_sigmask(SIG_BLOCK, &held, &before);
      do {
        file.temporary = temporary_name(file.target);
        error = link_as(file.temporary);
      } while (error == EEXIST);
      if (error == 0) error = take_name(file.temporary, file.target, true);
      if (error != 0) ::unlink(file.temporary.c_str());
      ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    return error;
  }
  // A file under a temporary name from the start.
  if (error == 0) error = take_name(file.temporary, file.target, file.target_existed);
  if (error != 0) ::unlink(file.temporary.c_str());
  temporary_names.remove(file.temporary_slot);
  return error;
}

FdFile::FdFile(int fd, Ownership ownership, Writes writes, uint64_t reserved_bytes)
    : fd_(fd), ownership_(ownership), writes_(writes), reserved_(reserved_bytes) {}

FdFile::FdFile(int fd, std::unique_ptr<Replacement> replacement)
    : fd_(fd), ownership_(Ownership::owned), writes_(Writes::kept_back), replacement_(std::move(replacement)) {}

FdFile::~FdFile() {
  if (fd_ >= 0 && replacement_) {
    // Never closed: the file does not take its name.
    if (!replacement_->temporary.empty()) ::unlink(replacement_->temporary.c_str());
    temporary_names.remove(replacement_->temporary_slot);
    ::close(fd_);
    return;
  }
  close();
}

pc::HostResult<std::size_t> FdFile::read(std::span<uint8_t> buffer) {
  if (const int error = flush(); error != 0) return {0, error};
  for (;;) {
    const ssize_t count = ::read(fd_, buffer.data(), buffer.size());
    if (count >= 0) {
      offset_ += static_cast<uint64_t>(count);
      return {static_cast<std::size_t>(count), 0};
    }
    if (errno != EINTR) return {0, errno};
  }
}

pc::HostResult<std::size_t> FdFile::write(std::span<const uint8_t> data) {
  if (writes_ == Writes::through) return write_through(data);
  if (pending_.size() + data.size() > write_buffer_bytes) {
    if (const int error = flush(); error != 0) return {0, error};
  }
  const Reservation reservation = reserve(offset_ + pending_.size() + data.size());
  if (reservation != Reservation::made || data.size() >= write_buffer_bytes) {
    // Straight to the host, where it shows how much fits.
    if (const int error = flush(); error != 0) return {0, error};
    if (reservation == Reservation::unsupported) writes_ = Writes::through;
    return write_through(data);
  }
  if (pending_.empty()) pending_.reserve(write_buffer_bytes);  // one block, never moved
  pending_.insert(pending_.end(), data.begin(), data.end());
  return {data.size(), 0};
}

// Where the disk has far more room than a buffer holds, what is kept back
// will fit when it is handed over, and nothing is reserved: ext4 scatters a
// file reserved in small steps, and cutting a larger reservation off at the
// end means a discard on a disk mounted with that option (bench/host/NOTES.md).
// Nearer full, the room is reserved to the end of the 4 KiB block that holds
// the last byte, so that the write that does not fit is the one that shows
// it, and no reserved block lies past the end of the file.
FdFile::Reservation FdFile::reserve(uint64_t end) {
  constexpr uint64_t block_bytes = 4096;
  constexpr uint64_t ample_free_bytes = uint64_t{16} << 20;
  if (end <= reserved_) return Reservation::made;
  struct statfs disk {};
  if (::fstatfs(fd_, &disk) == 0 && uint64_t{disk.f_bavail} * static_cast<uint64_t>(disk.f_bsize) > ample_free_bytes) {
    reserved_ = std::max(end, offset_ + write_buffer_bytes);  // until this buffer is handed over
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
  const int error = write_through(pending_).error;
  pending_.clear();
  return error;
}

pc::HostResult<std::size_t> FdFile::write_through(std::span<const uint8_t> data) {
  std::size_t written = 0;
  int error = 0;
  while (written < data.size()) {
    const ssize_t count = ::write(fd_, data.data() + written, data.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      error = errno;
      if (error == EPIPE || (error == EIO && hung_up_terminal(fd_))) error = 0;  // the reader has gone
      break;
    }
    written += static_cast<std::size_t>(count);
  }
  offset_ += written;
  return {written, error};
}

pc::HostResult<uint64_t> FdFile::seek(int64_t offset, pc::SeekOrigin origin) {
  if (const int error = flush(); error != 0) return {0, error};
  const off_t position = ::lseek(fd_, static_cast<off_t>(offset), whence_of(origin));
  if (position < 0) return {0, errno};
  offset_ = static_cast<uint64_t>(position);
  return {offset_, 0};
}

int FdFile::close() {
  if (fd_ < 0 || ownership_ == Ownership::borrowed) return 0;
  int error = flush();
  if (replacement_) {
    error = put_in_place(*replacement_, error);
    replacement_.reset();
  }
  const int fd = fd_;
  fd_ = -1;
  // Linux frees the descriptor even when close reports an error, so it is
  // never retried.
  const int close_error = ::close(fd) == 0 ? 0 : errno;
  return error != 0 ? error : close_error;
}

pc::HostResult<std::unique_ptr<pc::HostFile>> PosixFileSystem::open(const std::string& path, pc::Access access) {
  return open_fd(path, open_flags(access));
}

pc::HostResult<std::unique_ptr<pc::HostFile>> PosixFileSystem::create(const std::string& path) {
  const auto target = link_target(path);
  if (!target.ok()) return {nullptr, target.error};
  struct stat old {};
  const bool exists = ::stat(target.value.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) return {nullptr, EISDIR};
  if (exists && ::faccessat(AT_FDCWD, target.value.c_str(), W_OK, AT_EACCESS) != 0) return {nullptr, errno};
  const auto in_place = [&] { return open_fd(target.value, O_RDWR | O_CREAT | O_TRUNC); };
  if (exists && (!S_ISREG(old.st_mode) || !may_replace_in(folder_of(target.value), old))) return in_place();

  auto replacement = std::make_unique<FdFile::Replacement>();
  const int fd = open_new_file(target.value, replacement->temporary);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM) return in_place();  // a folder the user may not write to
    return {nullptr, errno};
  }
  if (!replacement->temporary.empty()) replacement->temporary_slot = temporary_names.add(replacement->temporary);
  if (exists) take_over_attributes(fd, old);
  replacement->target = target.value;
  replacement->target_existed = exists;
  return {std::make_unique<FdFile>(fd, std::move(replacement)), 0};
}

pc::HostResult<bool> PosixFileSystem::remove(const std::string& path) {
  const auto target = link_target(path);
  if (!target.ok()) return {false, target.error};
  // Through a link: the file it points to (when there is one), then the link.
  if (target.value != path && ::unlink(target.value.c_str()) != 0 && errno != ENOENT) return {false, errno};
  if (::unlink(path.c_str()) != 0) return {false, errno};
  return {true, 0};
}

pc::EntryKind PosixFileSystem::kind(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return pc::EntryKind::missing;
  return S_ISDIR(status.st_mode) ? pc::EntryKind::directory : pc::EntryKind::file;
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

pc::HostResult<pc::FileIdentity> PosixFileSystem::identity(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return {{}, errno};
  return {{status.st_dev, status.st_ino}, 0};
}

}  // namespace host
