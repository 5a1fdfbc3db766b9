#include "pc/dos/names.h"

#include <algorithm>
#include <vector>

namespace pc {

namespace {

constexpr bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string join(const std::string& directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  if (directory.back() == '/') return directory + std::string(name);
  return directory + "/" + std::string(name);
}

constexpr bool is_letter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// Asking whether a directory holds one name costs about what listing this
// many bytes of it costs (a name missing from a large ext4 directory, not
// asked before); so a large directory is cheaper to ask for each case
// variant of a name than to list, unless the name has many letters.
constexpr uint64_t listing_bytes_a_question = 512;
constexpr std::size_t most_varied_letters = 12;

bool asking_is_cheaper(HostFileSystem& files, const std::string& directory, std::string_view name) {
  const auto letters = static_cast<std::size_t>(std::ranges::count_if(name, is_letter));
  return letters <= most_varied_letters &&
         (uint64_t{1} << letters) * listing_bytes_a_question <= files.directory_bytes(directory);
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

struct Lookup {
  std::string host_name;  // empty: no entry matches
  DosError error = DosError::none;
};

// The host name in directory for a DOS name component: the exact name when
// there is one, else the first in byte order of the names equal but for case.
Lookup look_up(HostFileSystem& files, FolderListings& listings, const std::string& directory, std::string_view name) {
  // The exact name needs no listing of the directory.
  if (files.kind(join(directory, name)) != EntryKind::missing) return {std::string(name)};
  if (const std::string* known = listings.answer(directory, name)) return {*known};
  if (!listings.has(directory) && asking_is_cheaper(files, directory, name)) {
    const auto variants = case_variants(name);
    const auto held = files.first_held(directory, variants);
    if (!held.ok()) return {"", dos_error_from_errno(held.error)};
    const std::string found = held.value < variants.size() ? variants[held.value] : std::string();
    listings.keep_answer(directory, name, found);
    return {found};
  }
  const auto& listing = listings.names_in(files, directory);
  if (!listing.ok()) return {"", dos_error_from_errno(listing.error)};
  // One pass, in the host's order: the exact name, else the least of the others.
  const std::string* first = nullptr;
  for (const auto& candidate : listing.value) {
    if (candidate == name) return {candidate};
    if (same_but_case(candidate, name) && (first == nullptr || candidate < *first)) first = &candidate;
  }
  return {first != nullptr ? *first : std::string()};
}

}  // namespace

ResolvedName resolve_dos_name(HostFileSystem& files, FolderListings& listings, const Drives& drives,
                              std::string_view dos_name) {
  ResolvedName result;
  const Drive* drive = drives.find(Drives::root_letter);
  if (dos_name.size() >= 2 && dos_name[1] == ':') {
    drive = drives.find(dos_name[0]);
    if (drive == nullptr) {
      result.error = DosError::path_not_found;
      return result;
    }
    dos_name.remove_prefix(2);
  }
  // On C: a leading separator starts at the root, and without one the name
  // is relative to the current directory; any other drive's folder is its
  // root and its current directory.
  const bool on_root_drive = drive->letter == Drives::root_letter;
  const bool from_root = !on_root_drive || (!dos_name.empty() && is_separator(dos_name.front()));
  if (on_root_drive && from_root) result.host_path.push_back('/');
  if (!on_root_drive) result.host_path = drive->folder;

  std::vector<std::string_view> components;
  for (std::size_t start = 0; start <= dos_name.size();) {
    std::size_t end = start;
    while (end < dos_name.size() && !is_separator(dos_name[end])) ++end;
    components.push_back(dos_name.substr(start, end - start));
    start = end + 1;
  }
  // A name ending in a separator, or no name at all, names no file.
  if (components.back().empty()) {
    result.error = DosError::path_not_found;
    return result;
  }

  // Directories: "." stays, ".." goes up one resolved level (not above a
  // given drive's root), others are looked up; in a drive's root a
  // component may be an alias.
  std::vector<std::string> resolved;
  const auto host_name = [&](std::string_view part) {
    return from_root && resolved.empty() ? host_name_in_root(*drive, part) : std::string(part);
  };
  const auto directory_path = [&] {
    std::string path = result.host_path;
    for (const auto& part : resolved) path = join(path, part);
    return path;
  };
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    const std::string_view part = components[i];
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!resolved.empty() && resolved.back() != "..") {
        resolved.pop_back();
      } else if (on_root_drive) {
        resolved.emplace_back("..");
      }
      continue;
    }
    const std::string directory = directory_path();
    const Lookup found = look_up(files, listings, directory, host_name(part));
    if (found.host_name.empty() || files.kind(join(directory, found.host_name)) != EntryKind::directory) {
      result.error = DosError::path_not_found;
      return result;
    }
    resolved.push_back(found.host_name);
  }

  const std::string directory = directory_path();
  const std::string name = host_name(components.back());
  const Lookup found = look_up(files, listings, directory, name);
  if (found.error != DosError::none) {
    result.error = found.error == DosError::file_not_found ? DosError::path_not_found : found.error;
    return result;
  }
  result.exists = !found.host_name.empty();
  result.host_path = join(directory, result.exists ? found.host_name : name);
  return result;
}

}  // namespace pc
