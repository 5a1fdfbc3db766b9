#include "pc/dos/folder_listings.h"

#include <algorithm>

namespace pc {

const HostResult<std::vector<std::string>>& FolderListings::names_in(HostFileSystem& files, const std::string& folder) {
  const auto kept = std::ranges::find(listed_, folder, &decltype(listed_)::value_type::first);
  if (kept != listed_.end()) return kept->second;
  if (listed_.size() == most_folders) listed_.erase(listed_.begin());
  return listed_.emplace_back(folder, files.list_directory(folder)).second;
}

}  // namespace pc
