// vistel loaded on a test machine, not started, with a file open on a DOS
// handle: what a test or benchmark of load_picture needs.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/dos/loader.h"
#include "tests/support/test_pc.h"

namespace vistel::testing {

struct LoadedVistel {
  // Throws std::runtime_error when the program does not load or the file
  // does not open.
  explicit LoadedVistel(std::vector<uint8_t> file);
  // Seeks the handle back to the file's start.
  void rewind();
  // The program's picture area in emulated memory.
  std::span<const uint8_t> picture_area() const;

  pc::testing::TestPc pc;
  pc::ProgramStart start;
  uint16_t handle = 0;
};

}  // namespace vistel::testing
