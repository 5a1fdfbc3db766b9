#include "pc/dos/names.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace pc {

namespace {

constexpr bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string join(const std::string& directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  if (directory.back() == '/') return directory + std::string(name);
  return directory + "/" + std::string(name);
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
  auto found = listings.match_in(files, directory, name);
  if (!found.ok()) return {"", dos_error_from_errno(found.error)};
  return {std::move(found.value)};
}

// DOS's own rule, for a name that comes from no word of the command line.
ResolvedName resolve_by_dos_rule(HostFileSystem& files, FolderListings& listings, const Drives& drives,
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

// A character as DOS compares names: letters in capitals, '/' for a separator.
constexpr char folded(char c) {
  if (is_separator(c)) return '/';
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Texts DOS takes for one name.
bool same_dos_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return folded(x) == folded(y); });
}

// A host path to be taken as it is spelled: its folder must exist.
ResolvedName exactly(HostFileSystem& files, std::string host_path) {
  ResolvedName result;
  result.exists = files.kind(host_path) != EntryKind::missing;
  const auto slash = host_path.rfind('/');
  if (!result.exists && slash != std::string::npos &&
      files.kind(host_path.substr(0, std::max<std::size_t>(slash, 1))) != EntryKind::directory) {
    result.error = DosError::path_not_found;
    return result;
  }
  result.host_path = std::move(host_path);
  return result;
}

}  // namespace

ResolvedName resolve_dos_name(HostFileSystem& files, FolderListings& listings, const Drives& drives,
                              std::span<const TypedWord> typed_words, std::string_view dos_name) {
  const TypedWord* followed = nullptr;  // the longest word that the name only starts with
  for (const TypedWord& word : typed_words) {
    const std::size_t length = word.dos_text.size();
    if (same_dos_text(dos_name, word.dos_text)) {
      if (files.kind(word.host_path) != EntryKind::missing) return {word.host_path, DosError::none, true};
      ResolvedName found = resolve_by_dos_rule(files, listings, drives, dos_name);
      if (found.error == DosError::none && !found.exists) found.host_path = word.host_path;
      return found;
    }
    const std::string_view addition = dos_name.substr(std::min(length, dos_name.size()));
    if (addition.starts_with('.') && same_dos_text(dos_name.substr(0, length), word.dos_text) &&
        std::none_of(addition.begin(), addition.end(), is_separator) &&
        (followed == nullptr || length > followed->dos_text.size())) {
      followed = &word;
    }
  }
  if (followed != nullptr) {
    return exactly(files, followed->host_path + std::string(dos_name.substr(followed->dos_text.size())));
  }
  return resolve_by_dos_rule(files, listings, drives, dos_name);
}

}  // namespace pc
