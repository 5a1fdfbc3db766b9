// The picture's name, for the window's title: the host file that the
// program opened, as the host's file system opened it (the name DOS found,
// whatever its case on the command line).
#pragma once

#include <string>
#include <string_view>

#include "pc/devices.h"

namespace host {

// A file system that passes everything on and remembers the last file
// opened.
class RememberingFileSystem final : public pc::HostFileSystem {
 public:
  explicit RememberingFileSystem(pc::HostFileSystem& files) : files_(files) {}

  pc::HostResult<std::unique_ptr<pc::HostFile>> open(const std::string& path, pc::Access access) override;
  pc::HostResult<std::unique_ptr<pc::HostFile>> create(const std::string& path) override { return files_.create(path); }
  pc::HostResult<bool> remove(const std::string& path) override { return files_.remove(path); }
  pc::EntryKind kind(const std::string& path) override { return files_.kind(path); }
  pc::HostResult<std::vector<std::string>> list_directory(const std::string& path) override {
    return files_.list_directory(path);
  }
  pc::HostResult<pc::DirectoryStatus> directory_status(const std::string& path) override {
    return files_.directory_status(path);
  }
  pc::HostResult<std::size_t> first_held(const std::string& path, std::span<const std::string> names) override {
    return files_.first_held(path, names);
  }
  pc::HostResult<std::string> real_path(const std::string& path) override { return files_.real_path(path); }

  // The host path of the last file opened; empty before one.
  const std::string& last_opened() const { return last_opened_; }

 private:
  pc::HostFileSystem& files_;
  std::string last_opened_;
};

// The last part of a host path, its bytes made valid UTF-8: a byte that
// does not belong to a well-formed character becomes U+FFFD.
std::string title_name(std::string_view host_path);

}  // namespace host
