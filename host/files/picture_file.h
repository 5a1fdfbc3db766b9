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
class RememberingFileSystem final : public pc::ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;

  pc::HostResult<std::unique_ptr<pc::HostFile>> open(const std::string& path, pc::Access access) override;

  // The host path of the last file opened; empty before one.
  const std::string& last_opened() const { return last_opened_; }

 private:
  std::string last_opened_;
};

// The last part of a host path, its bytes made valid UTF-8: a byte that
// does not belong to a well-formed character becomes U+FFFD.
std::string title_name(std::string_view host_path);

}  // namespace host
