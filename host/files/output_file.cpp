#include "host/files/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <new>

#include "host/files/paths.h"

namespace host {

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
    char* const paths = prepared();
    if (paths == nullptr || path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < slot_count; ++i) {
      int expected = free_slot;
      if (!states_[i].compare_exchange_strong(expected, claimed)) continue;
      std::memcpy(paths + i * PATH_MAX, path.c_str(), path.size() + 1);
      states_[i].store(ready);
      return i;
    }
    return -1;  // more than there are slots: this one a signal may leave
  }
  void remove(int slot) {
    if (slot >= 0) states_[slot].store(free_slot);
  }
  // Async-signal-safe. Only the handlers call it, installed once the paths'
  // room is there.
  void unlink_all() {
    const char* const paths = paths_.load();
    for (int i = 0; i < slot_count; ++i) {
      if (states_[i].load() == ready) ::unlink(paths + i * PATH_MAX);
    }
  }

 private:
  static constexpr int slot_count = 32;
  static constexpr int free_slot = 0, claimed = 1, ready = 2;

  static void on_signal(int number);
  // The room for the paths, PATH_MAX bytes a slot, allocated at the first
  // temporary name (most processes never have one: their file systems have
  // unnamed files) and kept until the process ends, as a signal may come
  // until then; then the handlers that read it. Nothing when it cannot be
  // had: a signal may then leave the names. Not in .bss, where its 128 KiB
  // cost every program and display module a mapping as it loads; not
  // written until a slot takes a path, so only that page is touched.
  char* prepared() {
    [[maybe_unused]] static const bool made = [this] {
      char* const paths = new (std::nothrow) char[slot_count * PATH_MAX];
      if (paths == nullptr) return false;
      paths_.store(paths);
      install_handlers();
      return true;
    }();
    return paths_.load();
  }
  static void install_handlers() {
    for (std::size_t i = 0; i < ending_signals.size(); ++i) {
      sigaction(ending_signals[i], nullptr, &previous_[i]);
      if (previous_[i].sa_handler == SIG_IGN) continue;  // the process goes on: the names must stay
      struct sigaction action {};
      action.sa_handler = on_signal;
      sigemptyset(&action.sa_mask);
      sigaction(ending_signals[i], &action, nullptr);
    }
  }

  std::array<std::atomic<int>, slot_count> states_{};
  std::atomic<char*> paths_{nullptr};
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

// The signals that end a process held for the object's life: from the link
// of a new file under a temporary name to its rename, so that only SIGKILL
// can leave the temporary name.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (const int number : ending_signals) sigaddset(&held, number);
    ::pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  ~HeldSignals() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t before_;
};

// ".NAME.XXXXXX" beside the target: plainly ours, and new. The letters come
// from getrandom once a process (std::random_device asks the processor with
// cpuid, which a virtual machine traps: bench/host/NOTES.md), stepped on by
// an odd constant for each name after; a name taken is retried with the next.
std::string temporary_name(const std::string& target) {
  constexpr std::size_t longest_name_part = 200;  // so the whole stays within a host name's 255 bytes
  constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::size_t letter_count = sizeof letters - 1;
  constexpr std::size_t name_letters = 6;
  static std::atomic<uint64_t> next = [] {
    uint64_t seed = 0;
    if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed)) {
      seed = static_cast<uint64_t>(::getpid()) << 32 ^ static_cast<uint64_t>(::time(nullptr));
    }
    return seed;
  }();
  constexpr uint64_t step = 0x9E3779B97F4A7C15;  // odd: every value comes round before any repeats
  uint64_t random = next.fetch_add(step);
  const auto slash = target.rfind('/');
  std::string name = target.substr(0, slash == std::string::npos ? 0 : slash + 1) + "." +
                     name_of(target).substr(0, longest_name_part) + ".";
  for (std::size_t i = 0; i < name_letters; ++i, random /= letter_count) name.push_back(letters[random % letter_count]);
  return name;
}

// Gives the new file the old one's owner, group and permission bits, as
// far as the process may (a process that may not give the owner may still
// give a group it is in), changing only what differs from the file as it
// was made (all of it when that cannot be told); the owner first, as a
// change of owner clears the set-user-ID bit.
void take_over_attributes(int fd, const struct stat& old) {
  struct stat made {};
  const bool known = ::fstat(fd, &made) == 0;
  if (!known || old.st_uid != made.st_uid || old.st_gid != made.st_gid) {
    [[maybe_unused]] const bool owner_taken =
        ::fchown(fd, old.st_uid, old.st_gid) == 0 || ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
  }
  if (!known || (old.st_mode & 07777) != (made.st_mode & 07777)) ::fchmod(fd, old.st_mode & 07777);
}

// The process's effective user, asked once: nothing here changes it.
uid_t effective_user() {
  static const uid_t self = ::geteuid();
  return self;
}

// Whether the old file's folder lets this process rename over it: a sticky
// folder keeps a file for its owner and the folder's.
bool may_replace_in(const std::string& folder, const struct stat& old) {
  const uid_t self = effective_user();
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

// A device, FIFO or socket at path, open for writing as it is; -1 with
// errno when it cannot be.
int open_special_file(const std::string& path, const struct stat& status) {
  if (S_ISSOCK(status.st_mode)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
      errno = ENAMETOOLONG;
      return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  // A FIFO waits here for its reader, as a shell's redirection does.
  const int access = S_ISBLK(status.st_mode) ? O_RDWR : O_WRONLY;
  return ::open(path.c_str(), access | O_NOCTTY | O_CLOEXEC);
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

// Gives target the file under temporary only where target holds nothing;
// temporary goes either way.
int take_free_name(const std::string& temporary, const std::string& target) {
  const int error = ::link(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
  ::unlink(temporary.c_str());
  return error;
}

// A copy of the whole file on fd as a new file name, with its permission
// bits, owner and group; 0 or the errno (EEXIST: the name is taken).
int copy_as_new_file(int fd, const std::string& name) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return errno;
  const int copy = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (copy < 0) return errno;
  int error = 0;
  std::array<uint8_t, 0x10000> buffer;
  for (off_t at = 0; error == 0;) {
    const ssize_t count = ::pread(fd, buffer.data(), buffer.size(), at);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      if (count < 0) error = errno;
      break;
    }
    error = write_all(copy, std::span(buffer.data(), static_cast<std::size_t>(count)));
    at += count;
  }
  if (error == 0) take_over_attributes(copy, status);
  if (::close(copy) != 0 && error == 0) error = errno;
  if (error != 0) ::unlink(name.c_str());
  return error;
}

// Links the unnamed file on fd as name, where name holds nothing: by its
// descriptor, through /proc, or (with may_copy) as a copy. 0 or the errno
// (EEXIST: the name is taken).
int link_unnamed(int fd, const std::string& name, bool may_copy) {
  if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno == EEXIST || !may_copy) return errno;
  return copy_as_new_file(fd, name);
}

}  // namespace

// Where a new file goes at finish.
struct OutputFile::Names {
  std::string target;     // the name the file takes, links followed
  std::string temporary;  // its name until then, beside the target; empty while unnamed
  bool target_existed = false;
  Existing existing = Existing::replace;
  int temporary_slot = -1;  // in the names a signal removes

  // Puts the file on fd under target; 0 or the errno.
  int put_in_place(int fd) {
    if (!temporary.empty()) {
      const int error =
          existing == Existing::keep ? take_free_name(temporary, target) : take_name(temporary, target, target_existed);
      if (error != 0) ::unlink(temporary.c_str());
      temporary_names.remove(temporary_slot);
      return error;
    }
    // An unnamed file is linked under its name where that holds nothing,
    // else under a temporary name that then takes the name.
    if (!target_existed || existing == Existing::keep) {
      const int error = link_unnamed(fd, target, false);
      if (error == 0 || (error == EEXIST && existing == Existing::keep)) return error;
    }
    const HeldSignals held;
    int error = 0;
    do {
      temporary = temporary_name(target);
      error = link_unnamed(fd, temporary, true);
    } while (error == EEXIST);
    if (error != 0) return error;
    error = existing == Existing::keep ? take_free_name(temporary, target) : take_name(temporary, target, true);
    if (error != 0) ::unlink(temporary.c_str());
    return error;
  }

  // Never put in place.
  void discard() const {
    if (!temporary.empty()) ::unlink(temporary.c_str());
    temporary_names.remove(temporary_slot);
  }
};

OutputFile::OutputFile(int fd, Way way, std::unique_ptr<Names> names) : fd_(fd), way_(way), names_(std::move(names)) {}

OutputFile::~OutputFile() {
  if (fd_ < 0) return;
  if (names_) names_->discard();
  ::close(fd_);
}

pc::HostResult<std::unique_ptr<OutputFile>> OutputFile::open(const std::string& path, Existing existing) {
  // The file on fd, or the errno when fd is -1.
  const auto made = [](int fd, Way way, std::unique_ptr<Names> names = nullptr) {
    if (fd < 0) return pc::HostResult<std::unique_ptr<OutputFile>>{nullptr, errno};
    return pc::HostResult<std::unique_ptr<OutputFile>>{
        std::unique_ptr<OutputFile>(new OutputFile(fd, way, std::move(names))), 0};
  };
  std::string target = path;
  struct stat old {};
  bool exists = false;
  if (existing == Existing::keep) {
    if (::lstat(path.c_str(), &old) == 0) return {nullptr, EEXIST};
  } else {
    // What lstat finds, when it is no link, is the file; nothing found
    // there is no link either. A link is followed: stat answers for the file
    // at its end.
    const int found = ::lstat(path.c_str(), &old);
    const bool link = found == 0 && S_ISLNK(old.st_mode);
    exists = found == 0 && (!link || ::stat(path.c_str(), &old) == 0);
    // What is no file on a disk is opened by its path as given, so that the
    // kernel follows the links, /proc's own included (/dev/stdout).
    if (exists && !S_ISREG(old.st_mode) && !S_ISDIR(old.st_mode)) {
      return made(open_special_file(path, old), S_ISBLK(old.st_mode) ? Way::in_place : Way::stream);
    }
    if (link) {
      auto linked = link_target(path);
      if (!linked.ok()) return {nullptr, linked.error};
      target = std::move(linked.value);
    }
  }
  const auto in_place = [&] {
    return made(::open(target.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666), Way::in_place);
  };
  if (exists) {
    if (!S_ISREG(old.st_mode)) return {nullptr, EISDIR};
    // A file DOS could not write is refused, as it was.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return {nullptr, errno};
    if (!may_replace_in(folder_of(target), old)) return in_place();
  }
  auto names = std::make_unique<Names>();
  const int fd = open_new_file(target, names->temporary);
  if (fd < 0) {
    // A folder the user may not write to.
    if ((errno == EACCES || errno == EPERM) && existing == Existing::replace) return in_place();
    return {nullptr, errno};
  }
  if (!names->temporary.empty()) names->temporary_slot = temporary_names.add(names->temporary);
  if (exists) take_over_attributes(fd, old);
  names->target = std::move(target);
  names->target_existed = exists;
  names->existing = existing;
  return made(fd, Way::new_file, std::move(names));
}

int OutputFile::finish() {
  if (fd_ < 0) return EBADF;
  int error = names_ ? names_->put_in_place(fd_) : 0;
  names_.reset();
  // Linux frees the descriptor even when close reports an error, so it is
  // never retried.
  if (::close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  return error;
}

int write_all(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(count));
  }
  return 0;
}

std::optional<OutputFailure> write_whole_file(const std::string& path, std::span<const uint8_t> bytes,
                                              OutputFile::Existing existing) {
  auto opened = OutputFile::open(path, existing);
  if (!opened.ok()) return OutputFailure{OutputFailure::Step::open, opened.error};
  if (const int error = write_all(opened.value->fd(), bytes); error != 0) {
    return OutputFailure{OutputFailure::Step::write, error};
  }
  if (const int error = opened.value->finish(); error != 0) return OutputFailure{OutputFailure::Step::finish, error};
  return std::nullopt;
}

}  // namespace host
