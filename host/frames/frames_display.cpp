#include "host/frames/frames_display.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "host/files/paths.h"
#include "host/files/png_file.h"

namespace host {

namespace {

// 0 when path stat()s as a folder; else ENOTDIR for something else there,
// ENOENT when nothing is (a missing folder on the way too), or stat's error.
int folder_state(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return errno == ENOTDIR ? ENOENT : errno;
  return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
}

// Makes the folder path and the folders on its way that are missing; 0 or
// the error that stopped it. By hand, not std::filesystem: that brings the
// C++ runtime's locales and streams into the module, whose loading then
// costs more.
int make_folders(std::string path) {
  if (path.empty()) return EINVAL;
  if (const int state = folder_state(path); state != ENOENT) return state;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // The missing folders, deepest first (a "." or ".." step is there once
  // the folder before it is).
  std::vector<std::string> missing;
  for (;;) {
    missing.push_back(path);
    std::string folder = folder_of(path);  // "." or "/" at the latest, which stand
    if (folder == path) break;
    path = std::move(folder);
    // A folder that cannot be looked at is left to mkdir to report.
    const int state = folder_state(path);
    if (state == ENOTDIR) return state;
    if (state != ENOENT) break;
  }
  for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
    if (::mkdir(folder->c_str(), 0777) == 0) continue;
    const int failure = errno;
    if (failure != EEXIST || folder_state(*folder) != 0) return failure;
  }
  return 0;
}

}  // namespace

std::unique_ptr<FramesDisplay> FramesDisplay::create(std::string directory) {
  if (const int failure = make_folders(directory); failure != 0) {
    throw std::runtime_error("cannot make the frames directory " + directory + ": " + std::strerror(failure));
  }
  return std::unique_ptr<FramesDisplay>(new FramesDisplay(std::move(directory)));
}

void FramesDisplay::present(const pc::Screen& screen) {
  if (screen.mode != pc::VideoMode::graphics_640x400 || !error_.empty()) return;
  try {
    write_png(directory_ + "/" + four_digits(next_number_) + ".png",
              screen.rows.first<std::tuple_size_v<pc::GraphicsFrame>>());
    ++next_number_;
  } catch (const std::runtime_error& failure) {
    error_ = failure.what();
  }
}

}  // namespace host
