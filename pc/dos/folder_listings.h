// The names in the host folders DOS has listed during a run, so that each
// folder is listed once however many names are looked up in it (a new name
// is looked up by 60h and again by 3Ch). DOS forgets them all whenever it
// creates, closes or deletes a file (a created file takes its name when it
// is closed), so a listing never misses a change the run made itself.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "pc/devices.h"

namespace pc {

class FolderListings {
 public:
  // The names in folder ("" the current directory) in the host's order, or
  // the host's error: listed now, or as listed before.
  const HostResult<std::vector<std::string>>& names_in(HostFileSystem& files, const std::string& folder);
  void forget() { listed_.clear(); }

 private:
  static constexpr std::size_t most_folders = 4;  // a run looks in one or two
  std::vector<std::pair<std::string, HostResult<std::vector<std::string>>>> listed_;
};

}  // namespace pc
