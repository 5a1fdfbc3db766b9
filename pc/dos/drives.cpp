/*
 * Keeps up to 26 drives in slots indexed by letter, each tied to a host folder, and turns host
 * names into names of at most eight plus three characters and back. A lookup by folder reuses a
 * matching drive or fills the next empty slot. Shortening a name records the result in that drive,
 * as an alias or as a name given as itself, and later calls read both lists to keep stems apart.
 * The way back reads only the aliases, so it depends on the same drive having shortened the name
 * before.
 */
#include "pc/dos/drives.h"

#include <algorithm>

namespace pc {

namespace {

constexpr std::size_t alias_stem_chars = 6;
constexpr std::size_t short_stem_chars = 8;
constexpr std::size_t short_extension_chars = 3;

constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The cast matters where char is signed: without it, bytes of 80h and above would be negative and
// count as control characters.
bool forbidden_in_name(char c) {
  return static_cast<uint8_t>(c) < 0x20 || std::string_view(" \"*+,./:;<=>?[\\]|").find(c) != std::string_view::npos;
}

std::string_view stem_of(std::string_view name) { return name.substr(0, name.find('.')); }

// What follows the first dot, without it; empty when there is none.
std::string_view after_first_dot(std::string_view name) {
  const auto dot = name.find('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

// Up to count characters of text, upper-cased, without those DOS forbids.
std::string alias_part(std::string_view text, std::size_t count) {
  // Dropped characters do not use up the count, and later dots are dropped too: "b.cd" with a
  // count of 3 gives "BCD".
  std::string part;
  for (const char c : text) {
    if (part.size() == count) break;
    if (!forbidden_in_name(c)) part.push_back(upper(c));
  }
  return part;
}

// False for a text without letters, so a stem such as "1~1" does not lower the host name's case.
bool written_in_small_letters(std::string_view text) {
  bool letters = false;
  for (const char c : text) {
    if (c >= 'A' && c <= 'Z') return false;
    letters = letters || (c >= 'a' && c <= 'z');
  }
  return letters;
}

std::string alias_text(const Alias& alias) {
  return alias.extension.empty() ? alias.stem : alias.stem + "." + alias.extension;
}

const Alias* alias_with_stem(const Drive& drive, std::string_view stem) {
  for (const Alias& alias : drive.aliases) {
    if (same_but_case(alias.stem, stem)) return &alias;
  }
  return nullptr;
}

// A new alias for host_name: the first number whose stem the drive has not
// given, as an alias or as a name of its own.
const Alias& make_alias(Drive& drive, std::string_view host_name) {
  const auto given = [&](std::string_view stem) {
    return alias_with_stem(drive, stem) != nullptr ||
           std::any_of(drive.given_as_is.begin(), drive.given_as_is.end(),
                       [&](const std::string& name) { return same_but_case(stem_of(name), stem); });
  };
  // Empty for a name that starts with a dot: ".profile" becomes "~1.PRO".
  const std::string base = alias_part(stem_of(host_name), alias_stem_chars);
  std::string stem;
  for (unsigned number = 1;; ++number) {
    const std::string suffix = '~' + std::to_string(number);
    // The base gives way as the number grows, to stay within eight characters: "MYCARD~9" is
    // followed by "MYCAR~10".
    stem = base.substr(0, short_stem_chars - suffix.size()) + suffix;
    if (!given(stem)) break;
  }
  return drive.aliases.emplace_back(
      Alias{stem, alias_part(after_first_dot(host_name), short_extension_chars), std::string(host_name)});
}

}  // namespace

bool same_but_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

// A dot must have an extension after it, so "NAME." fails; "A.B.C" fails too, because the second
// dot is a forbidden character in the extension.
bool is_short_name(std::string_view name) {
  const std::string_view stem = stem_of(name);
  const bool dotted = stem.size() < name.size();
  const std::string_view extension = after_first_dot(name);
  const auto carried = [](std::string_view part, std::size_t most) {
    return !part.empty() && part.size() <= most && std::none_of(part.begin(), part.end(), forbidden_in_name);
  };
  return carried(stem, short_stem_chars) && (!dotted || carried(extension, short_extension_chars));
}

Drives::Drives() { drives_[root_letter - 'A'] = std::make_unique<Drive>(Drive{root_letter, "/", "/", {}, {}}); }

Drives::Drives(const Drives& other) {
  for (std::size_t i = 0; i < drives_.size(); ++i) {
    if (other.drives_[i]) drives_[i] = std::make_unique<Drive>(*other.drives_[i]);
  }
}

const Drive* Drives::find(char letter) const {
  const char drive_letter = upper(letter);
  if (drive_letter < 'A' || drive_letter > 'Z') return nullptr;
  const auto& drive = drives_[drive_letter - 'A'];
  return drive.get();
}

// No slot is ever emptied, so letters go out in order, and a returned pointer stays good while
// this object lives.
Drive* Drives::give(const std::string& folder) {
  for (char letter = first_given; letter <= last_given; ++letter) {
    auto& drive = drives_[letter - 'A'];
    if (!drive) {
      drive = std::make_unique<Drive>(Drive{letter, folder, std::nullopt, {}, {}});
      return drive.get();
    }
  }
  return nullptr;
}

// Compares the text only: "a" and "./a" get two drives.
Drive* Drives::drive_for(const std::string& folder) {
  for (auto& drive : drives_) {
    if (drive && drive->folder == folder) return drive.get();
  }
  return give(folder);
}

Drive* Drives::drive_for_real_folder(HostFileSystem& files, const std::string& real_folder) {
  for (auto& drive : drives_) {
    if (!drive) continue;
    if (!drive->real_folder) {
      // A folder that does not exist yet may later: found again next time.
      if (auto real = files.real_path(drive->folder.empty() ? "." : drive->folder); real.ok()) {
        drive->real_folder = std::move(real.value);
      }
    }
    // A drive whose real folder is still unknown matches nothing here. If two drives lead to one
    // real folder, the lower letter wins.
    if (drive->real_folder == real_folder) return drive.get();
  }
  Drive* given = give(real_folder);
  if (given != nullptr) given->real_folder = real_folder;
  return given;
}

std::string short_name(Drive& drive, std::string_view host_name) {
  for (const Alias& alias : drive.aliases) {
    if (alias.host_name == host_name) return alias_text(alias);
  }
  // With the alias "MYCARD~1" present, a host file really named "MYCARD~1" must not pass as
  // itself, or one stem would mean two files; it becomes "MYCARD~2".
  if (is_short_name(host_name) && alias_with_stem(drive, stem_of(host_name)) == nullptr) {
    // Recorded so that make_alias never hands out this stem later.
    if (std::find(drive.given_as_is.begin(), drive.given_as_is.end(), host_name) == drive.given_as_is.end()) {
      drive.given_as_is.emplace_back(host_name);
    }
    return std::string(host_name);
  }
  return alias_text(make_alias(drive, host_name));
}

// With "MYCARD~1.OLD" standing for "my card.old", "MYCARD~1.OLD" gives "my card.old" and
// "MYCARD~1.PIC" gives "my card.PIC".
std::string host_name_in_root(const Drive& drive, std::string_view component) {
  const std::string_view stem = stem_of(component);
  const Alias* alias = alias_with_stem(drive, stem);
  if (alias == nullptr) return std::string(component);
  const std::string_view rest = component.substr(stem.size());  // from the dot on, or empty
  const std::string own_rest = alias->extension.empty() ? "" : "." + alias->extension;
  const bool own_extension = same_but_case(rest, own_rest);
  std::string name = own_extension ? alias->host_name : std::string(stem_of(alias->host_name));
  // Done before the rest is added, so an extension that is not the alias's own keeps its case as
  // written.
  if (written_in_small_letters(stem)) std::transform(name.begin(), name.end(), name.begin(), lower);
  if (!own_extension) name += rest;
  return name;
}

}  // namespace pc
