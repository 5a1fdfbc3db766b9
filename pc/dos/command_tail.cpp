#include "pc/dos/command_tail.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "pc/door/memory.h"

namespace pc {

namespace {

bool starts_with_drive_c(std::string_view word) {
  return word.size() >= 2 && (word[0] | 0x20) == 'c' && word[1] == ':';
}

bool passes_as_is(const std::string& word) {
  const std::string_view name = starts_with_drive_c(word) ? std::string_view(word).substr(2) : std::string_view(word);
  return word.size() <= longest_word_as_is && std::none_of(name.begin(), name.end(), [](char c) {
           return c == ' ' || c == '\t' || c == '"' || c == ':' || static_cast<uint8_t>(c) < 0x20;
         });
}

// The host path a word that passes as it is stands for, as DOS reads it:
// C: is the host's root, '\' separates ("C:" alone is the current folder,
// "./", so that what a program adds to it stays in it).
std::string host_path_as_is(std::string_view word) {
  if (starts_with_drive_c(word)) word.remove_prefix(2);
  std::string path(word.empty() ? "./" : word);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// A host path as the drive table takes it: its folder as written, without
// "." and empty components ("" the current directory), and the name in that
// folder, empty when the path names a folder itself.
struct HostPath {
  std::string folder;
  std::string name;
};

HostPath split_host_path(std::string_view word) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0; start <= word.size();) {
    const std::size_t slash = std::min(word.find('/', start), word.size());
    parts.push_back(word.substr(start, slash - start));
    start = slash + 1;
  }
  HostPath path;
  const std::string_view last = parts.back();
  if (!last.empty() && last != "." && last != "..") {
    path.name = last;
    parts.pop_back();
  }
  if (word.starts_with('/')) path.folder.push_back('/');
  for (const std::string_view part : parts) {
    if (part.empty() || part == ".") continue;
    if (!path.folder.empty() && path.folder.back() != '/') path.folder += '/';
    path.folder += part;
  }
  return path;
}

// The word as the program gets it: its folder's drive and its short name
// there. Nothing when no drive is left.
std::optional<std::string> mapped_word(const std::string& word, Drives& drives) {
  const HostPath path = split_host_path(word);
  Drive* drive = drives.drive_for(path.folder);
  if (drive == nullptr) return std::nullopt;
  // "C:" alone is the current directory; the host's root is "C:\".
  std::string mapped{drive->letter, ':'};
  if (drive->letter == Drives::root_letter || path.name.empty()) mapped += '\\';
  if (!path.name.empty()) mapped += short_name(*drive, path.name);
  return mapped;
}

}  // namespace

bool build_command_tail(std::span<const std::string> words, Drives& drives, CommandLine& line, std::string& message) {
  const std::size_t count = words.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (words[i].empty()) {
      message = "Argument " + std::to_string(i + 1) + " is empty, which a DOS command line cannot carry";
      return false;
    }
  }

  // Which words are mapped, judged by the length each would have (on a copy
  // of the drives, as the final numbering may differ a little).
  std::vector<bool> mapped(count);
  std::vector<std::optional<std::size_t>> mapped_lengths(count);
  const auto mapped_length = [&](std::size_t i) {
    if (!mapped_lengths[i]) {
      Drives trial = drives;
      const auto text = mapped_word(words[i], trial);
      mapped_lengths[i] = text ? text->size() : words[i].size();
    }
    return *mapped_lengths[i];
  };
  std::size_t length = 0;
  for (std::size_t i = 0; i < count; ++i) {
    mapped[i] = !passes_as_is(words[i]);
    length += 1 + (mapped[i] ? mapped_length(i) : words[i].size());
  }
  while (length > Psp::command_tail_max_chars) {
    std::optional<std::size_t> longest;
    for (std::size_t i = 0; i < count; ++i) {
      if (mapped[i] || (longest && words[i].size() <= words[*longest].size())) continue;
      if (mapped_length(i) < words[i].size()) longest = i;
    }
    if (!longest) break;
    mapped[*longest] = true;
    length -= words[*longest].size() - mapped_length(*longest);
  }

  CommandLine built;
  for (std::size_t i = 0; i < count; ++i) {
    if (!mapped[i]) {
      built.words.push_back({words[i], host_path_as_is(words[i])});
    } else if (const auto text = mapped_word(words[i], drives)) {
      built.words.push_back({*text, words[i]});
    } else {
      message = "The arguments name more host folders than DOS has drive letters for (D: to Z:)";
      return false;
    }
    built.tail += ' ' + built.words.back().dos_text;
  }
  if (built.tail.size() > Psp::command_tail_max_chars) {
    message = "The arguments make a command line of " + std::to_string(built.tail.size()) +
              " characters; DOS allows at most " + std::to_string(Psp::command_tail_max_chars);
    return false;
  }
  line = std::move(built);
  return true;
}

}  // namespace pc
