#include "pc/dos/folder_listings.h"

#include <algorithm>

namespace pc {

const HostResult<std::vector<std::string>>& FolderListings::names_in(HostFileSystem& files, const std::string& folder) {
  const auto kept = std::ranges::find(listed_, folder, &decltype(listed_)::value_type::first);
  if (kept != listed_.end()) return kept->second;
  if (listed_.size() == most_folders) listed_.erase(listed_.begin());
  return listed_.emplace_back(folder, files.list_directory(folder)).second;
}

const std::string* FolderListings::answer(const std::string& folder, std::string_view name) const {
  const auto kept = std::ranges::find_if(
      answers_, [&](const Answer& answer) { return answer.folder == folder && answer.name == name; });
  return kept != answers_.end() ? &kept->host_name : nullptr;
}

void FolderListings::keep_answer(const std::string& folder, std::string_view name, const std::string& host_name) {
  if (answers_.size() == most_answers) answers_.erase(answers_.begin());
  answers_.push_back({folder, std::string(name), host_name});
}

}  // namespace pc
