#include "host/files/paths.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>

namespace host {

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool names_a_folder_itself(const std::string& path) {
  const std::string name = name_of(path);
  return name.empty() || name == "." || name == "..";
}

// By hand, not snprintf: the frames display names every frame, and the C
// library's formatting costs the first call its pages.
std::string four_digits(int number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return digits;
}

pc::HostResult<std::string> link_target(const std::string& path) {
  if (names_a_folder_itself(path)) return {path, 0};
  constexpr int most_links = 40;  // as the kernel follows
  std::string current = path;
  for (int hops = 0; hops < most_links; ++hops) {
    char target[PATH_MAX];
    const ssize_t length = ::readlink(current.c_str(), target, sizeof target);
    if (length < 0) return {current, 0};  // no link (or nothing there): this is the file
    const std::string next(target, static_cast<std::size_t>(length));
    const auto slash = current.rfind('/');
    current = next.starts_with('/') || slash == std::string::npos ? next : current.substr(0, slash + 1) + next;
  }
  return {{}, ELOOP};
}

}  // namespace host
