#include "host/frames/frames_display.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "host/files/png_writer.h"

namespace host {

std::unique_ptr<FramesDisplay> FramesDisplay::create(std::string directory) {
  std::error_code failure;
  std::filesystem::create_directories(directory, failure);
  if (failure) throw std::runtime_error("cannot make the frames directory " + directory + ": " + failure.message());
  return std::unique_ptr<FramesDisplay>(new FramesDisplay(std::move(directory)));
}

void FramesDisplay::present(const pc::Screen& screen) {
  if (screen.mode != pc::VideoMode::graphics_640x400 || !error_.empty()) return;
  char name[16];
  std::snprintf(name, sizeof name, "/%04d.png", next_number_);
  std::copy(screen.rows.begin(), screen.rows.end(), frame_.begin());
  try {
    write_png(directory_ + name, frame_);
    ++next_number_;
  } catch (const std::runtime_error& failure) {
    error_ = failure.what();
  }
}

}  // namespace host
