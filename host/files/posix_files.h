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
// refuses (then value holds what was written and error the errno). A
// reader that has gone (a closed pipe, a hung-up terminal) takes nothing
// more: the write reports what it took, without an error, as a DOS device
// that takes nothing does.
//
// A file on a disk that the program opened for writing keeps small writes
// back, as DOS keeps them in its disk buffers, and hands them to the host in
// one piece when the buffer fills, before a read or a seek, and at close.
// Room on the disk for what it keeps back is made sure of as it keeps it (on
// a disk near full, reserved), so a full disk shows at the write that does
// not fit, as a short count (ENOSPC); where the host cannot reserve, writes
// go straight through. A failure found at a flush is reported by the call
// that flushed: a write then reports nothing written.
//
// A file made by PosixFileSystem::create takes its name at close; a close
// that cannot put it in place fails, and a file destroyed without a close
// never takes its name.
class FdFile final : public pc::HostFile {
 public:
  enum class Ownership : uint8_t { owned, borrowed };
  enum class Writes : uint8_t { through, kept_back };
  // Where a file made by create goes at close.
  struct Replacement;

  // A borrowed descriptor (standard input, output, error) stays open when the
  // program closes its handle, so the host can still use it. reserved_bytes:
  // what the file already holds on the disk, its size when opened.
  FdFile(int fd, Ownership ownership, Writes writes = Writes::through, uint64_t reserved_bytes = 0);
  // An owned file with writes kept back that close puts in place.
  FdFile(int fd, std::unique_ptr<Replacement> replacement);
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
  enum class Reservation : uint8_t { made, disk_full, unsupported };

  // Hands the kept-back bytes to the host; 0 or the errno.
  int flush();
  pc::HostResult<std::size_t> write_through(std::span<const uint8_t> data);
  // Room on the disk up to this offset of the file.
  Reservation reserve(uint64_t end);
  int put_in_place(Replacement& file, int error) const;

  int fd_;
  Ownership ownership_;
  Writes writes_;
  std::vector<uint8_t> pending_;
  uint64_t offset_ = 0;    // the descriptor's position: where pending_ starts
  uint64_t reserved_ = 0;  // room on the disk from the file's start
  std::unique_ptr<Replacement> replacement_;
};

// The host's file system as the emulated PC sees it. Errors are the host's
// errno as it comes; opening a directory fails with EISDIR.
//
// A name that is a symbolic link stands for the file it points to: create
// replaces that file and the link stays; remove deletes that file and the
// link. create writes the new file unnamed (O_TMPFILE) in the folder of the
// file it replaces, or, where the file system has no unnamed files, under a
// temporary name there (".NAME.XXXXXX"), removed if a signal ends the
// process; at close the file takes its name, with the old file's permission
// bits (and owner and group where the process may). Only a regular file is
// replaced so: a device, or a folder where no new file can be made (or one
// whose sticky bit keeps another's file), has the old file cut and written
// in place. A file DOS could not write is refused as before (EACCES).
class PosixFileSystem final : public pc::HostFileSystem {
 public:
  pc::HostResult<std::unique_ptr<pc::HostFile>> open(const std::string& path, pc::Access access) override;
  pc::HostResult<std::unique_ptr<pc::HostFile>> create(const std::string& path) override;
  pc::HostResult<bool> remove(const std::string& path) override;
  pc::EntryKind kind(const std::string& path) override;
  // In the folder's own order: DOS's look-up makes its choice among names
  // the same on every run.
  pc::HostResult<std::vector<std::string>> list_directory(const std::string& path) override;
  pc::HostResult<pc::DirectoryStatus> directory_status(const std::string& path) override;
  pc::HostResult<std::size_t> first_held(const std::string& path, std::span<const std::string> names) override;
  // A dangling link's path is that of the file it would point to.
  pc::HostResult<std::string> real_path(const std::string& path) override;
  pc::HostResult<pc::FileIdentity> identity(const std::string& path) override;
};

}  // namespace host
