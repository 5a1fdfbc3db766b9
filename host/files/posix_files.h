// Host files over POSIX file descriptors: the files DOS opens by name, and
// the host's standard input, output and error behind DOS handles 0 to 2.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/files/output_file.h"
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
// one piece when the buffer fills, before a read, at a seek to outside them,
// and at close; a seek back into them and a write there change them where
// they are kept.
// Room on the disk for what it keeps back is made sure of as it keeps it (on
// a disk near full, reserved), so a full disk shows at the write that does
// not fit, as a short count (ENOSPC); where the host cannot reserve, writes
// go straight through. A failure found at a flush is reported by the call
// that flushed: a write then reports nothing written.
//
// A file made by PosixFileSystem::create takes its name at close; a close
// that cannot put it in place fails, and a file destroyed without a close
// never takes its name. One that cannot seek (a FIFO, a socket, a character
// device) has its writes held in memory until the close, where they go out
// in one piece, and its seeks answered inside them, so a program that
// patches what it wrote works there too; past most_held_bytes a write
// fails (EFBIG).
//
// A source that cannot seek (a pipe, a terminal) is read whole when it is
// opened and served from memory.
//
// A file on a disk (or a disk) opened here keeps its own position: reads
// and writes go to it by pread and pwrite, and a seek from the start or
// from where it is asks nothing of the host.
class FdFile final : public pc::HostFile {
 public:
  enum class Ownership : uint8_t { owned, borrowed };
  enum class Writes : uint8_t { through, kept_back };
  // Whose position a file's reads and writes go by: the descriptor's, or
  // the file's own (a file opened at its start that can seek).
  enum class Position : uint8_t { descriptor, own };

  // What a file that cannot seek may hold in memory.
  static constexpr std::size_t most_held_bytes = std::size_t{4} << 20;

  // A borrowed descriptor (standard input, output, error) stays open when the
  // program closes its handle, so the host can still use it. reserved_bytes:
  // what the file already holds on the disk, its size when opened. Writes
  // kept back keep their own position.
  FdFile(int fd, Ownership ownership, Writes writes = Writes::through, uint64_t reserved_bytes = 0,
         Position position = Position::descriptor);
  // A file made by create, put in place at close.
  explicit FdFile(std::unique_ptr<OutputFile> output);
  // A source read whole: reads and seeks inside these bytes, no writes.
  explicit FdFile(std::vector<uint8_t> contents);
  ~FdFile() override;
  FdFile(const FdFile&) = delete;
  FdFile& operator=(const FdFile&) = delete;

  int fd() const { return fd_; }

  pc::HostResult<std::size_t> read(std::span<uint8_t> buffer) override;
  pc::HostResult<std::size_t> write(std::span<const uint8_t> data) override;
  pc::HostResult<uint64_t> seek(int64_t offset, pc::SeekOrigin origin) override;
  int close() override;
  bool takes_name_at_close() const override { return output_ && output_->way() == OutputFile::Way::new_file; }

 private:
  // Each page of the buffer is a fault the first time it is filled, which
  // costs more than the write it saves: a PIC file goes out in a few
  // writes of this size (bench/host/NOTES.md).
  static constexpr std::size_t write_buffer_bytes = 0x4000;
  enum class Reservation : uint8_t { made, disk_full, unsupported };

  // Bytes in memory in place of the file's: a source read whole, or what a
  // destination that cannot seek is given until its close.
  struct Held {
    std::vector<uint8_t> bytes;
    std::size_t position = 0;
    bool writable = false;
  };

  // Hands the kept-back bytes to the host; 0 or the errno. The file's
  // position stays where it was among them.
  int flush();
  pc::HostResult<std::size_t> write_through(std::span<const uint8_t> data);
  // One read or write of the host at the file's position (its own, where it
  // keeps one); the count or -1 with errno.
  ssize_t host_read(std::span<uint8_t> buffer) const;
  ssize_t host_write(std::span<const uint8_t> data) const;
  // Room on the disk up to this offset of the file.
  Reservation reserve(uint64_t end);

  int fd_;
  Ownership ownership_;
  Writes writes_;
  Position position_;
  std::vector<uint8_t> pending_;
  std::size_t pending_at_ = 0;  // the file's position among the kept-back bytes
  uint64_t offset_ = 0;         // the file's position, or with bytes kept back where they start
  uint64_t reserved_ = 0;       // room on the disk from the file's start
  std::unique_ptr<OutputFile> output_;
  std::optional<Held> held_;
};

// The host's file system as the emulated PC sees it. Errors are the host's
// errno as it comes; opening a directory fails with EISDIR.
//
// create writes as OutputFile does (a new file that takes its name at
// close; a device, FIFO or socket written in place). A file DOS could not
// write is refused as before (EACCES). remove through a symbolic link
// deletes the file it points to and the link; what is not a regular file
// (a device, a FIFO, a socket) it leaves, and fails with EACCES.
//
// A source that cannot seek, opened for reading, is read whole at the open;
// one that holds more than FdFile::most_held_bytes fails with ENOMEM, and
// the file system reports one line naming the limit.
class PosixFileSystem final : public pc::HostFileSystem {
 public:
  // report: how a line for the user is shown (on standard error).
  using Report = std::function<void(std::string_view line)>;
  explicit PosixFileSystem(Report report = {}) : report_(std::move(report)) {}

  pc::HostResult<std::unique_ptr<pc::HostFile>> open(const std::string& path, pc::Access access) override;
  pc::HostResult<std::unique_ptr<pc::HostFile>> create(const std::string& path) override;
  pc::HostResult<bool> remove(const std::string& path) override;
  pc::PathStatus status(const std::string& path) override;
  // In the folder's own order: DOS's look-up makes its choice among names
  // the same on every run.
  pc::HostResult<std::vector<std::string>> list_directory(const std::string& path) override;
  pc::HostResult<pc::DirectoryStatus> directory_status(const std::string& path) override;
  pc::HostResult<std::size_t> first_held(const std::string& path, std::span<const std::string> names) override;
  // A dangling link's path is that of the file it would point to.
  pc::HostResult<std::string> real_path(const std::string& path) override;

 private:
  Report report_;
};

}  // namespace host
