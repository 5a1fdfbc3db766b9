// Host files in memory: the browser's host keeps the picture it was given
// and what the programs write there, and tests build their disks of it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pc/devices.h"

namespace pc {

// An open file over bytes in memory, which it may share with the file
// system that holds it: a removed or re-created file keeps what it had for
// whoever still holds it open, as on a POSIX host. Alone, it is a device
// stream: what the program is to read, or what it wrote.
class MemoryFile final : public HostFile {
 public:
  explicit MemoryFile(std::vector<uint8_t> contents = {});
  MemoryFile(std::shared_ptr<std::vector<uint8_t>> contents, Access access);
  const std::vector<uint8_t>& contents() const { return *contents_; }
  std::string text() const { return {contents_->begin(), contents_->end()}; }

  HostResult<std::size_t> read(std::span<uint8_t> buffer) override;
  HostResult<std::size_t> write(std::span<const uint8_t> data) override;
  HostResult<uint64_t> seek(int64_t offset, SeekOrigin origin) override;
  int close() override { return 0; }

 private:
  std::shared_ptr<std::vector<uint8_t>> contents_;
  Access access_;
  std::size_t position_ = 0;
};

// Files under '/'-separated paths. The current directory is the root, so
// "x" and "/x" are one file; paths are kept and listed without the '/' in
// front. Directories are implied by the files in them and can be added
// empty. There are no links, and a directory's size is unknown (0).
class MemoryFileSystem final : public HostFileSystem {
 public:
  void add_file(const std::string& path, std::vector<uint8_t> contents);
  void add_directory(const std::string& path);
  bool has_file(const std::string& path) const;
  // The file's bytes; empty when there is no such file.
  std::vector<uint8_t> contents(const std::string& path) const;
  // Every file path, sorted.
  std::vector<std::string> file_paths() const;

  HostResult<std::unique_ptr<HostFile>> open(const std::string& path, Access access) override;
  HostResult<std::unique_ptr<HostFile>> create(const std::string& path) override;
  HostResult<bool> remove(const std::string& path) override;
  // A file is told by its real path, there being no links.
  PathStatus status(const std::string& path) override;
  HostResult<std::vector<std::string>> list_directory(const std::string& path) override;
  HostResult<DirectoryStatus> directory_status(const std::string& path) override;
  HostResult<std::size_t> first_held(const std::string& path, std::span<const std::string> names) override;
  HostResult<std::string> real_path(const std::string& path) override;

 private:
  EntryKind kind_of(const std::string& path) const;

  std::map<std::string, std::shared_ptr<std::vector<uint8_t>>> files_;
  std::map<std::string, bool> directories_;
};

}  // namespace pc
