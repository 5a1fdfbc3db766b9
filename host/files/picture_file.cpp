/*
 * Remembers the path of the last successful open, and turns a host path's last part into valid
 * UTF-8 for display.
 */
#include "host/files/picture_file.h"

namespace host {

namespace {

// The length of the well-formed UTF-8 character at the start of text, or 0.
std::size_t utf8_character(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
  // The bound is tested first, so a character cut off by the text's end counts as malformed.
  const auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
  // Read without a bound check: text must not be empty, which title_name's loop ensures.
  const uint8_t first = byte(0);
  if (first < 0x80) return 1;
  if (first >= 0xC2 && first <= 0xDF) return continuation(1) ? 2 : 0;
  if (first >= 0xE0 && first <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return 0;
    // no overlong forms, no surrogates
    if ((first == 0xE0 && byte(1) < 0xA0) || (first == 0xED && byte(1) > 0x9F)) return 0;
    return 3;
  }
  if (first >= 0xF0 && first <= 0xF4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
    // F0 before a byte below 90 is overlong; F4 before one above 8F passes U+10FFFF.
    if ((first == 0xF0 && byte(1) < 0x90) || (first == 0xF4 && byte(1) > 0x8F)) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

pc::HostResult<std::unique_ptr<pc::HostFile>> RememberingFileSystem::open(const std::string& path, pc::Access access) {
  auto opened = ForwardingFileSystem::open(path, access);
  // A failed open keeps the earlier path.
  if (opened.ok()) last_opened_ = path;
  return opened;
}

std::string title_name(std::string_view host_path) {
  if (const auto slash = host_path.rfind('/'); slash != std::string_view::npos) host_path.remove_prefix(slash + 1);
  std::string name;
  while (!host_path.empty()) {
    const std::size_t length = utf8_character(host_path);
    if (length == 0) {
      name += "\xEF\xBF\xBD";
      // Only one byte is dropped, so a good character after a broken one survives: E2 82 41 gives
      // two U+FFFD, then A.
      host_path.remove_prefix(1);
    } else {
      name += host_path.substr(0, length);
      host_path.remove_prefix(length);
    }
  }
  return name;
}

}  // namespace host
