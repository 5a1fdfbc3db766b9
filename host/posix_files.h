// Host files over POSIX file descriptors: the files DOS opens by name, and
// the host's standard input, output and error behind DOS handles 0 to 2.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pc/devices.h"

namespace host {

// A HostFile over a file descriptor. Reads and writes retry when a signal
// interrupts them; a write goes on until everything is written or the host
// refuses (then value holds what was written and error the errno).
//
// A file the program opened for writing keeps small writes back, as DOS
// keeps them in its disk buffers, and hands them to the host in one piece
// when the buffer fills, before a read or a seek, and at close. A failure found then is
// reported by the call that flushed: a write then reports nothing written.
class FdFile final : public pc::HostFile {
 public:
  enum class Ownership : uint8_t { owned, borrowed };
  enum class Writes : uint8_t { through, kept_back };
  // A borrowed descriptor (standard input, output, error) stays open when the
  // program closes its handle, so the host can still use it.
  FdFile(int fd, Ownership ownership, Writes writes = Writes::through)
      : fd_(fd), ownership_(ownership), writes_(writes) {}
  ~FdFile() override;
  FdFile(const FdFile&) = delete;
  FdFile& operator=(const FdFile&) = delete;

  int fd() const { return fd_; }

  pc::HostResult<std::size_t> read(std::span<uint8_t> buffer) override;
  pc::HostResult<std::size_t> write(std::span<const uint8_t> data) override;
  pc::HostResult<uint64_t> seek(int64_t offset, pc::SeekOrigin origin) override;
  int close() override;

 private:
  static constexpr std::size_t write_buffer_bytes = 0x10000;

  // Hands the kept-back bytes to the host; 0 or the errno.
  int flush();
  pc::HostResult<std::size_t> write_through(std::span<const uint8_t> data);

  int fd_;
  Ownership ownership_;
  Writes writes_;
  std::vector<uint8_t> pending_;
};

// The host's file system as the emulated PC sees it. Errors are the host's
// errno as it comes; opening a directory fails with EISDIR.
class PosixFileSystem final : public pc::HostFileSystem {
 public:
  pc::HostResult<std::unique_ptr<pc::HostFile>> open(const std::string& path, pc::Access access) override;
  pc::HostResult<std::unique_ptr<pc::HostFile>> create(const std::string& path) override;
  pc::HostResult<bool> remove(const std::string& path) override;
  pc::EntryKind kind(const std::string& path) override;
  // Sorted by byte value, so that a choice among names is the same on every run.
  pc::HostResult<std::vector<std::string>> list_directory(const std::string& path) override;
  pc::HostResult<std::string> real_path(const std::string& path) override;
};

}  // namespace host
