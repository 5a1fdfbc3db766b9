// A file system that asks the host once what a path is (its kind, the file
// it stands for, its real path) and keeps the answer until the run itself
// changes a folder: it forgets everything when a file is created, closed
// after its creation or removed (a created file takes its name when it is
// closed). DOS asks the same of a name several times in a run (60h for the
// full form, then 3Dh or 3Ch to open it), and the host's answer costs a
// system call or three. The real path of a name that is no link is its
// folder's, kept too, and the name: a run's files in one folder ask the
// host for that folder once (the run cannot change the current one).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pc/devices.h"

namespace host {

class KeptLookups final : public pc::ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;

  pc::HostResult<std::unique_ptr<pc::HostFile>> create(const std::string& path) override;
  pc::HostResult<bool> remove(const std::string& path) override;
  pc::PathStatus status(const std::string& path) override;
  pc::HostResult<std::string> real_path(const std::string& path) override;

  void forget() {
    statuses_.clear();
    real_paths_.clear();
  }

 private:
  std::vector<std::pair<std::string, pc::PathStatus>> statuses_;
  std::vector<std::pair<std::string, pc::HostResult<std::string>>> real_paths_;
};

}  // namespace host
