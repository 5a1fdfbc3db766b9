// Pictures for the viewer's tests: MacPaint files made from a bitmap, and the
// screens the viewer should show for them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pc/bios/video.h"
#include "viewer/vistel.h"

namespace vistel::testing {

// A picture bitmap in the viewer's sense (set bit lit), 51,840 bytes.
using Bitmap = std::vector<uint8_t>;

// Every picture row different from its neighbours and from rows 256 away:
// byte c of row p is p's low byte, p's high byte and c mixed.
Bitmap numbered_rows();

// PackBits of MacPaint bits (set bit black) as plain copies of 128 bytes.
std::vector<uint8_t> pack_copies(const std::vector<uint8_t>& macpaint_bits);

// A MacPaint file showing the bitmap: the 512-byte header (all zero), then
// the packed rows; with a 128-byte MacBinary header in front when asked.
std::vector<uint8_t> macpaint_file(const Bitmap& lit, bool with_macbinary);

// A 128-byte MacBinary header of a MacPaint document named "PICTURE".
std::vector<uint8_t> macbinary_header();

// The screen for picture rows window_offset / 72 onwards: each row's 72
// bytes, then 8 unlit bytes.
pc::GraphicsFrame expected_frame(const Bitmap& lit, uint16_t window_offset);

// Names a parameterised test's case after the case's name field.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& case_info) const {
    return case_info.param.name;
  }
};

}  // namespace vistel::testing
