// The one way a file is written under a name on the host: DOS's create,
// pic2png's PNG, the frames and F12's screenshots.
//
// What is at the name decides, links followed (a symbolic link stands for
// the file it points to and stays):
//   nothing, or a regular file  a new file, unnamed (O_TMPFILE) in the
//                               folder, or under a temporary name there
//                               (".NAME.XXXXXX") where the file system has
//                               no unnamed files; it takes the name at
//                               finish, whole, with the old file's
//                               permission bits, owner and group
//   a regular file no new file  cut and written in place, as DOS did: a
//   can replace                 folder the user may not write to, a sticky
//                               folder holding another user's file
//   a device, a FIFO, a socket  written in place, never replaced or
//                               removed; only a block device can seek
//   a folder                    EISDIR
// A temporary name is removed when TERM, INT, HUP, QUIT, XCPU or XFSZ ends
// the process, so only SIGKILL can leave one behind.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "pc/devices.h"

namespace host {

class OutputFile {
 public:
  // replace: the new file takes the place of what is there. keep: only a
  // name nothing holds (no file, no link) is taken, EEXIST otherwise, also
  // when another process takes it first.
  enum class Existing : uint8_t { replace, keep };
  // How the file is written.
  enum class Way : uint8_t { new_file, in_place, stream };

  // The file open for writing (and reading, where it can be), or an errno.
  static pc::HostResult<std::unique_ptr<OutputFile>> open(const std::string& path, Existing existing);
  // Not finished: a new file never takes its name (what was there stays);
  // one written in place stays as written.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  int fd() const { return fd_; }
  Way way() const { return way_; }
  // Whether positions mean anything: a stream (a FIFO, a socket, a
  // character device) takes bytes only in the order they come.
  bool seekable() const { return way_ != Way::stream; }

  // Puts a new file under its name and closes the file; 0 or the errno.
  // An unnamed file is linked by its descriptor (linkat with AT_EMPTY_PATH),
  // else through /proc/self/fd, else copied into a named temporary file
  // beside it, so no way needs /proc. Afterwards fd() is -1.
  int finish();

 private:
  struct Names;
  OutputFile(int fd, Way way, std::unique_ptr<Names> names);

  int fd_;
  Way way_;
  std::unique_ptr<Names> names_;  // a new file's: where it goes
};

// Where writing a whole file failed, and the host's errno.
struct OutputFailure {
  enum class Step : uint8_t { open, write, finish };
  Step step = Step::open;
  int error = 0;
};
// Writes the bytes as a file opened as above and finishes it.
std::optional<OutputFailure> write_whole_file(const std::string& path, std::span<const uint8_t> bytes,
                                              OutputFile::Existing existing);

// Writes everything unless the host refuses (EINTR retried); 0 or the errno.
int write_all(int fd, std::span<const uint8_t> bytes);

}  // namespace host
