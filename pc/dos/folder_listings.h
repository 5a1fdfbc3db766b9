// What DOS learns of the names in host folders during a run, and how it
// learns it, when it must find a name in another case (a name the user typed
// needs neither: pc/dos/names.h). A folder is listed at most once, however
// many names are looked up in it and however they name it (a new name is
// looked up by 60h and again by 3Ch). Where a listing would cost more than
// asking the host for each case variant of a name, DOS asks instead, once
// for each name. It forgets it all whenever it creates, closes or deletes a
// file (a created file takes its name when it is closed), so nothing kept
// misses a change the run made itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pc/devices.h"

namespace pc {

class FolderListings {
 public:
  // The name in folder equal to name, else the first in byte order of those
  // equal to it but for case; "" when there is none.
  HostResult<std::string> match_in(HostFileSystem& files, const std::string& folder, std::string_view name);
  void forget() {
    listed_.clear();
    answers_.clear();
  }

 private:
  struct Listing {
    DirectoryStatus folder;
    HostResult<std::vector<std::string>> names;
  };
  struct Answer {
    std::string folder, name, host_name;
  };
  static constexpr std::size_t most_folders = 4;  // a run looks in one or two
  static constexpr std::size_t most_answers = 4;  // and asks for a name or two

  const Listing* listed(const DirectoryStatus& folder) const;
  const Listing& list(HostFileSystem& files, const std::string& folder, const DirectoryStatus& status);

  std::vector<Listing> listed_;
  std::vector<Answer> answers_;
};

}  // namespace pc
