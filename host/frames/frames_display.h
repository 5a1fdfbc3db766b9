// The frames display: every screen presented in mode 40h becomes a PNG file
// DIR/NNNN.png (0000, 0001, ... in the order shown), so a test can compare
// exactly what the program showed. Text-mode screens write nothing.
#pragma once

#include <memory>
#include <string>

#include "pc/devices.h"

namespace host {

class FramesDisplay final : public pc::Display {
 public:
  // Makes the directory when it does not exist yet; throws
  // std::runtime_error with a sentence when it cannot.
  static std::unique_ptr<FramesDisplay> create(std::string directory);

  void present(const pc::Screen& screen) override;

  // The first failure to write a frame; empty while all went well. Frames
  // after a failure are not written.
  const std::string& error() const { return error_; }
  int frames_written() const { return next_number_; }

 private:
  explicit FramesDisplay(std::string directory) : directory_(std::move(directory)) {}

  std::string directory_;
  int next_number_ = 0;
  std::string error_;
};

}  // namespace host
