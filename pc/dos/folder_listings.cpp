#include "pc/dos/folder_listings.h"

#include <algorithm>

#include "pc/dos/drives.h"

namespace pc {

namespace {

constexpr bool is_letter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// Asking whether a folder holds one name costs about what listing this many
// bytes of it costs (a name missing from a large ext4 folder, not asked
// before); so a large folder is cheaper to ask for each case variant of a
// name than to list, unless the name has many letters.
constexpr uint64_t listing_bytes_a_question = 512;
constexpr std::size_t most_varied_letters = 12;

bool asking_is_cheaper(const DirectoryStatus& folder, std::string_view name) {
  const auto letters = static_cast<std::size_t>(std::count_if(name.begin(), name.end(), is_letter));
  return letters <= most_varied_letters && (uint64_t{1} << letters) * listing_bytes_a_question <= folder.bytes;
}

// The name itself, then every other name equal to it but for case, in byte
// order (capitals sort before small letters, so counting up with a set bit
// for a small letter, the first letter the highest bit, is byte order).
std::vector<std::string> case_variants(std::string_view name) {
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (is_letter(name[i])) letters.push_back(i);
  }
  const std::size_t count = std::size_t{1} << letters.size();
  std::vector<std::string> variants{std::string(name)};
  variants.reserve(count);
  for (std::size_t small = 0; small < count; ++small) {
    std::string variant(name);
    for (std::size_t j = 0; j < letters.size(); ++j) {
      char& c = variant[letters[j]];
      c = (small >> (letters.size() - 1 - j) & 1) != 0 ? static_cast<char>(c | 0x20) : static_cast<char>(c & ~0x20);
    }
    if (variant != name) variants.push_back(std::move(variant));
  }
  return variants;
}

}  // namespace

const FolderListings::Listing* FolderListings::listed(const DirectoryStatus& folder) const {
  const auto kept = std::find_if(listed_.begin(), listed_.end(),
                                 [&](const Listing& listing) { return listing.folder.same_directory(folder); });
  return kept != listed_.end() ? &*kept : nullptr;
}

const FolderListings::Listing& FolderListings::list(HostFileSystem& files, const std::string& folder,
                                                    const DirectoryStatus& status) {
  if (listed_.size() == most_folders) listed_.erase(listed_.begin());
  return listed_.emplace_back(Listing{status, files.list_directory(folder)});
}

HostResult<std::string> FolderListings::match_in(HostFileSystem& files, const std::string& folder,
                                                 std::string_view name) {
  const auto known = std::find_if(answers_.begin(), answers_.end(),
                                  [&](const Answer& answer) { return answer.folder == folder && answer.name == name; });
  if (known != answers_.end()) return {known->host_name, 0};
  const auto status = files.directory_status(folder);
  if (!status.ok()) return {{}, status.error};
  const Listing* listing = listed(status.value);
  if (listing == nullptr && asking_is_cheaper(status.value, name)) {
    const auto variants = case_variants(name);
    const auto held = files.first_held(folder, variants);
    if (!held.ok()) return {{}, held.error};
    if (answers_.size() == most_answers) answers_.erase(answers_.begin());
    const Answer& answer = answers_.emplace_back(
        Answer{folder, std::string(name), held.value < variants.size() ? variants[held.value] : std::string()});
    return {answer.host_name, 0};
  }
  if (listing == nullptr) listing = &list(files, folder, status.value);
  if (!listing->names.ok()) return {{}, listing->names.error};
  // One pass, in the host's order: the exact name, else the least of the others.
  const std::string* first = nullptr;
  for (const auto& candidate : listing->names.value) {
    if (candidate == name) return {candidate, 0};
    if (same_but_case(candidate, name) && (first == nullptr || candidate < *first)) first = &candidate;
  }
  return {first != nullptr ? *first : std::string(), 0};
}

}  // namespace pc
