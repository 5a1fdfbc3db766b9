// What DOS has learned of the names in host folders during a run: the
// folders it listed, so that each is listed once however many names are
// looked up in it, and the answers it had when it asked a large folder for
// every case variant of a name instead, so that it asks once (a new name is
// looked up by 60h and again by 3Ch). DOS forgets it all whenever it
// creates, closes or deletes a file (a created file takes its name when it
// is closed), so nothing kept misses a change the run made itself.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/devices.h"

namespace pc {

class FolderListings {
 public:
  // The names in folder ("" the current directory) in the host's order, or
  // the host's error: listed now, or as listed before.
  const HostResult<std::vector<std::string>>& names_in(HostFileSystem& files, const std::string& folder);
  bool has(const std::string& folder) const {
    return std::ranges::find(listed_, folder, &decltype(listed_)::value_type::first) != listed_.end();
  }
  // The host name found for name in folder by asking ("" none), or null
  // when DOS has not asked.
  const std::string* answer(const std::string& folder, std::string_view name) const;
  void keep_answer(const std::string& folder, std::string_view name, const std::string& host_name);
  void forget() {
    listed_.clear();
    answers_.clear();
  }

 private:
  static constexpr std::size_t most_folders = 4;  // a run looks in one or two
  static constexpr std::size_t most_answers = 4;  // and asks for a name or two
  std::vector<std::pair<std::string, HostResult<std::vector<std::string>>>> listed_;
  struct Answer {
    std::string folder, name, host_name;
  };
  std::vector<Answer> answers_;
};

}  // namespace pc
