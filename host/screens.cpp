#include "host/screens.h"

#include <dlfcn.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "host/display_module.h"
#include "host/files/paths.h"
#include "host/files/picture_file.h"
#include "host/files/posix_files.h"
#include "host/stdin_keyboard.h"
#include "host/window/window_servers.h"
#include "pc/path_steps.h"

namespace host {

namespace {

const char* environment_variable(const char* name) { return std::getenv(name); }

// The folder of the executable, links resolved; empty when it cannot be
// known. /proc/self/exe names the executable; where there is no /proc (a
// chroot, a minimal container) the name the program was started by
// (AT_EXECFN) does, from the current folder when it is relative: read once,
// before the program runs.
const std::string& executable_folder() {
  static const std::string folder = [] {
    std::string path;
    char executable[PATH_MAX];
    if (const ssize_t length = ::readlink("/proc/self/exe", executable, sizeof executable);
        length > 0 && std::size_t(length) < sizeof executable) {
      path.assign(executable, std::size_t(length));
    } else if (const auto* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN)); started != nullptr) {
      if (char* resolved = ::realpath(started, nullptr); resolved != nullptr) {
        path = resolved;
        std::free(resolved);
      }
    }
    // Both names are absolute, so the folder is one too.
    return path.empty() ? std::string() : folder_of(path);
  }();
  return folder;
}

// NAME within the absolute FOLDER, its "." and ".." steps taken (the root's
// parent is the root). By hand, not std::filesystem: that brings the C++
// runtime's locales into the program, whose start-up then costs more.
std::string within(std::string_view folder, std::string_view name) {
  return pc::steps_taken(std::string(folder) + "/" + std::string(name));
}

// The places of PROGRAM's display module KIND, PROGRAM-KIND.so: beside the
// executable (the build tree), then in LIBEXECDIR_FROM_BINDIR/PROGRAM/ from
// the executable's folder, the installed tree's (CMake gives the path of the
// folder for programs' private files from the program folder), so an
// installed tree works wherever it is moved.
struct ModulePlaces {
  std::string folder;  // the executable's, absolute; empty when not known
  std::string program;
  std::string file;

  std::string beside() const { return within(folder, file); }
  std::string installed() const {
    return within(folder, std::string(LIBEXECDIR_FROM_BINDIR) + "/" + program + "/" + file);
  }
};

ModulePlaces module_places(const std::string& program, const std::string& kind) {
  return {executable_folder(), program, program + "-" + kind + ".so"};
}

std::string load_failure(const std::string& kind, const std::string& detail) {
  return "cannot load the " + kind + " display: " + detail;
}

std::string missing_module(const std::string& kind, const ModulePlaces& places) {
  if (places.folder.empty()) return load_failure(kind, "the folder " + places.program + " runs from is not known");
  return load_failure(kind, "neither " + places.beside() + " nor " + places.installed() + " exists");
}

// The module's file, the first place that has it; throws when neither
// does, naming where it was looked for.
std::string found_module(const std::string& program, const std::string& kind) {
  const ModulePlaces places = module_places(program, kind);
  if (!places.folder.empty()) {
    if (std::string beside = places.beside(); ::access(beside.c_str(), F_OK) == 0) return beside;
    if (std::string installed = places.installed(); ::access(installed.c_str(), F_OK) == 0) return installed;
  }
  throw std::runtime_error(missing_module(kind, places));
}

// The table of the module KIND at path; throws std::runtime_error. A loaded
// module stays loaded: its signal handlers and exit hooks may run until the
// end.
const DisplayModule& load_module(const std::string& path, const std::string& kind) {
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) throw std::runtime_error(load_failure(kind, ::dlerror()));
  auto* entry = reinterpret_cast<DisplayModuleEntry*>(::dlsym(module, DISPLAY_MODULE_ENTRY_NAME));
  if (entry == nullptr) throw std::runtime_error(load_failure(kind, ::dlerror()));
  const DisplayModule* table = entry();
  if (table == nullptr || table->version != display_module_version) {
    throw std::runtime_error(load_failure(kind, path + ": a module of another version"));
  }
  return *table;
}

// The table of PROGRAM's module KIND, looked for now.
const DisplayModule& load_module_of(const std::string& program, const std::string& kind) {
  return load_module(found_module(program, kind), kind);
}

// A display that a module opened. Its failures throw std::runtime_error.
class ModuleDisplay final : public pc::Display, public pc::Keyboard {
 public:
  ModuleDisplay(const DisplayModule& module, const DisplayModuleOptions& options) : module_(module) {
    char error[display_module_error_bytes] = "";
    display_ = module_.open(&options, error, sizeof error);
    if (display_ == nullptr) throw std::runtime_error(error);
  }
  ~ModuleDisplay() override { close(); }
  ModuleDisplay(const ModuleDisplay&) = delete;
  ModuleDisplay& operator=(const ModuleDisplay&) = delete;

  void present(const pc::Screen& screen) override {
    char error[display_module_error_bytes] = "";
    const uint8_t* rows = screen.rows.empty() ? nullptr : screen.rows.data();
    if (module_.present(display_, static_cast<uint8_t>(screen.mode), rows, error, sizeof error) != 0) {
      throw std::runtime_error(error);
    }
  }

  pc::KeyEvent read_key() override {
    char error[display_module_error_bytes] = "";
    DisplayModuleKey key{};
    if (module_.read_key(display_, &key, error, sizeof error) != 0) throw std::runtime_error(error);
    switch (key.kind) {
      case display_module_key_character:
        return pc::KeyEvent::character(key.code);
      case display_module_key_extended:
        return pc::KeyEvent::extended(key.code);
      default:
        return pc::KeyEvent::ctrl_break();
    }
  }

  // Ends the display: empty, or the failure it kept.
  std::string close() {
    if (display_ == nullptr) return {};
    char error[display_module_error_bytes] = "";
    const int closed = module_.close(display_, error, sizeof error);
    display_ = nullptr;
    return closed == 0 ? std::string() : std::string(error);
  }

 private:
  const DisplayModule& module_;
  void* display_ = nullptr;
};

// Whether the program's picture is standard input's own file: its bytes
// were the picture, not keys.
bool picture_is_standard_input(const std::function<std::string()>& picture) {
  if (!picture) return false;
  const std::string path = picture();
  struct stat input {};
  struct stat opened {};
  return !path.empty() && ::fstat(STDIN_FILENO, &input) == 0 && ::stat(path.c_str(), &opened) == 0 &&
         input.st_dev == opened.st_dev && input.st_ino == opened.st_ino;
}

// Frames, or no display at all; the keys from standard input, or none when
// that was the picture.
class StdinConsole final : public Console, public pc::Keyboard {
 public:
  StdinConsole(std::unique_ptr<ModuleDisplay> frames, std::function<std::string()> picture)
      : frames_(std::move(frames)), picture_(std::move(picture)) {}

  pc::Display& display() override { return frames_ ? static_cast<pc::Display&>(*frames_) : none_; }
  pc::Keyboard& keyboard() override { return *this; }
  std::string close() override { return frames_ ? frames_->close() : std::string(); }

  pc::KeyEvent read_key() override {
    if (!keys_known_) {
      keys_known_ = true;
      no_keys_ = picture_is_standard_input(picture_);
    }
    return no_keys_ ? pc::KeyEvent::ctrl_break() : keyboard_.read_key();
  }

 private:
  FdFile input_{STDIN_FILENO, FdFile::Ownership::borrowed};
  StdinKeyboard keyboard_{input_};
  NoneDisplay none_;
  std::unique_ptr<ModuleDisplay> frames_;
  std::function<std::string()> picture_;
  bool keys_known_ = false;
  bool no_keys_ = false;
};

// The window, the terminal or auto's choice, made the first time the
// program shows a graphics screen or waits for a key; a text screen before
// then shows nothing (its text is on standard output).
class DeferredConsole final : public Console, public pc::Display, public pc::Keyboard {
 public:
  DeferredConsole(DisplayKind kind, ConsoleNames names) : kind_(kind), names_(std::move(names)) {}

  pc::Display& display() override { return *this; }
  pc::Keyboard& keyboard() override { return *this; }
  std::string close() override { return module_ ? module_->close() : std::string(); }

  void present(const pc::Screen& screen) override {
    if (!chosen_ && screen.mode != pc::VideoMode::graphics_640x400) return;
    choose();
    if (module_) return module_->present(screen);
    none_->display().present(screen);
  }

  pc::KeyEvent read_key() override {
    choose();
    return module_ ? module_->read_key() : none_->keyboard().read_key();
  }

 private:
  void choose() {
    if (chosen_) return;
    chosen_ = true;
    module_ = open_chosen();
    if (!module_) none_ = std::make_unique<StdinConsole>(nullptr, names_.picture);
  }

  // The window or the terminal; nothing when auto chooses none.
  std::unique_ptr<ModuleDisplay> open_chosen() const {
    if (kind_ == DisplayKind::window) {
      std::string driver;  // empty: SDL_VIDEODRIVER names a driver that needs no server
      ProbeResult probe;   // its connection held until the window has its own
      if (!video_driver_without_server(environment_variable)) {
        probe = probe_window_servers(window_servers(environment_variable));
        if (!probe.answered) throw std::runtime_error(no_window + probe.reason);
        driver = probe.answered->driver;
      }
      const DisplayModule& module = load_module_of(names_.program, "window");
      try {
        return open_window(module, driver);
      } catch (const std::runtime_error& failure) {
        throw std::runtime_error(std::string(no_window) + failure.what());
      }
    }
    if (kind_ == DisplayKind::automatic) {
      if (const auto servers = window_servers(environment_variable); !servers.empty()) {
        // The probe's connection is held until the window has its own.
        if (const ProbeResult probe = probe_window_servers(servers); probe.answered) {
          const DisplayModule& module = load_module_of(names_.program, "window");
          try {
            return open_window(module, probe.answered->driver);
          } catch (const std::runtime_error&) {
            // A window that cannot open leaves the terminal.
          }
        }
      }
    }
    if (kind_ == DisplayKind::terminal || ::isatty(STDOUT_FILENO)) {
      DisplayModuleOptions options{};
      options.program = names_.program.c_str();
      if (picture_is_standard_input(names_.picture)) options.keyboard = "/dev/tty";
      return std::make_unique<ModuleDisplay>(load_module_of(names_.program, "terminal"), options);
    }
    return nullptr;
  }

  std::unique_ptr<ModuleDisplay> open_window(const DisplayModule& module, const std::string& driver) const {
    const std::string picture = names_.picture ? title_name(names_.picture()) : std::string();
    DisplayModuleOptions options{};
    options.program = names_.program.c_str();
    options.picture = picture.empty() ? nullptr : picture.c_str();
    options.video_driver = driver.empty() ? nullptr : driver.c_str();
    return std::make_unique<ModuleDisplay>(module, options);
  }

  static constexpr char no_window[] = "PC_DISPLAY=window, but no window can open: ";

  DisplayKind kind_;
  ConsoleNames names_;
  bool chosen_ = false;
  std::unique_ptr<ModuleDisplay> module_;
  std::unique_ptr<StdinConsole> none_;  // auto's choice where neither fits
};

}  // namespace

std::unique_ptr<Console> open_console(const DisplayChoice& choice, const ConsoleNames& names) {
  std::vector<std::string> kinds;  // the modules the display may load
  switch (choice.kind) {
    case DisplayKind::window:
      if (!video_driver_without_server(environment_variable) && window_servers(environment_variable).empty()) {
        throw std::runtime_error(
            "PC_DISPLAY=window, but there is no graphical display (DISPLAY and WAYLAND_DISPLAY are not set)");
      }
      kinds = {"window"};
      break;
    case DisplayKind::terminal:
      kinds = {"terminal"};
      break;
    case DisplayKind::automatic:
      if (!window_servers(environment_variable).empty()) kinds.emplace_back("window");
      if (::isatty(STDOUT_FILENO)) kinds.emplace_back("terminal");
      break;
    case DisplayKind::frames:
      kinds = {"frames"};
      break;
    case DisplayKind::none:
      break;
  }
  std::vector<std::string> modules;  // their files
  for (const std::string& kind : kinds) modules.push_back(found_module(names.program, kind));

  switch (choice.kind) {
    case DisplayKind::frames: {
      DisplayModuleOptions options{};
      options.program = names.program.c_str();
      options.directory = choice.frames_directory.c_str();
      return std::make_unique<StdinConsole>(
          std::make_unique<ModuleDisplay>(load_module(modules.front(), "frames"), options), names.picture);
    }
    case DisplayKind::none:
      return std::make_unique<StdinConsole>(nullptr, names.picture);
    default:
      return std::make_unique<DeferredConsole>(choice.kind, names);
  }
}

}  // namespace host
