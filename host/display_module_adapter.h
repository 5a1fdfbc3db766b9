// Inside a display module: a C++ display as the C table of display_module.h.
// Every exception stays in the module; it becomes -1 and its sentence.
#pragma once

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>

#include "host/display_module.h"
#include "pc/devices.h"

namespace host {

// text, cut to fit, NUL-terminated, into the caller's buffer.
inline void copy_error(std::string_view text, char* error, size_t error_size) noexcept {
  if (error_size == 0) return;
  const std::size_t count = std::min(text.size(), error_size - 1);
  std::memcpy(error, text.data(), count);
  error[count] = '\0';
}

template <class Action>
int without_exceptions(char* error, size_t error_size, Action&& action) noexcept {
  try {
    action();
    return 0;
  } catch (const std::exception& failure) {
    copy_error(failure.what(), error, error_size);
  } catch (...) {
    copy_error("an unknown failure", error, error_size);
  }
  return -1;
}

// The table for the display Shown, made by make (which throws on failure).
// Shown has present(const pc::Screen&); read_key() when it has keys of its
// own; error() when it keeps a failure until it is closed.
template <class Shown, std::unique_ptr<Shown> (*make)(const DisplayModuleOptions&)>
class ModuleTable {
 public:
  static const DisplayModule* get() { return &table; }

 private:
  static void* open(const DisplayModuleOptions* options, char* error, size_t error_size) noexcept {
    Shown* made = nullptr;
    without_exceptions(error, error_size, [&] { made = make(*options).release(); });
    return made;
  }

  static int present(void* display, uint8_t video_mode, const uint8_t* rows, char* error, size_t error_size) noexcept {
    return without_exceptions(error, error_size, [&] {
      const std::size_t size = rows == nullptr ? 0 : std::tuple_size_v<pc::GraphicsFrame>;
      static_cast<Shown*>(display)->present(
          pc::Screen{static_cast<pc::VideoMode>(video_mode), std::span<const uint8_t>(rows, size)});
    });
  }

  static int read_key(void* display, DisplayModuleKey* key, char* error, size_t error_size) noexcept {
    if constexpr (has_keys) {
      return without_exceptions(error, error_size, [&] {
        const pc::KeyEvent read = static_cast<Shown*>(display)->read_key();
        key->code = read.code;
        switch (read.kind) {
          case pc::KeyEvent::Kind::character:
            key->kind = display_module_key_character;
            break;
          case pc::KeyEvent::Kind::extended:
            key->kind = display_module_key_extended;
            break;
          case pc::KeyEvent::Kind::ctrl_break:
            key->kind = display_module_key_ctrl_break;
            break;
        }
      });
    } else {
      return -1;  // not in the table
    }
  }

  static int close(void* display, char* error, size_t error_size) noexcept {
    const std::unique_ptr<Shown> shown(static_cast<Shown*>(display));
    if constexpr (requires { shown->error(); }) {
      if (!shown->error().empty()) {
        copy_error(shown->error(), error, error_size);
        return -1;
      }
    }
    return 0;
  }

  static constexpr bool has_keys = requires(Shown & shown) { shown.read_key(); };
  static constexpr DisplayModule table{display_module_version, open, present, has_keys ? read_key : nullptr, close};
};

}  // namespace host
