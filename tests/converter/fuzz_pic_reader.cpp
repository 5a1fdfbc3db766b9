// Fuzzes the PIC reader: any bytes give either a refusal with a sentence and
// no picture, or a whole picture of one of the two sizes whose blocks fill
// the file exactly and unpack to its rows.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "host/pic/pic_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::span<const uint8_t> file(data, size);
  const korvan::PicResult result = korvan::read_pic(file);
  const korvan::PicFile& pic = result.pic;
  if (!result.error.empty()) {
    if (!pic.bitmap.empty() || !pic.blocks.empty()) std::abort();
    return 0;
  }
  const bool single = pic.width == 576 && pic.height == 720;
  const bool doubled = pic.width == 1152 && pic.height == 1440;
  if (!single && !doubled) std::abort();
  const std::size_t row_bytes = pic.width / 8u;
  if (pic.bitmap.size() != row_bytes * pic.height || pic.blocks.size() != pic.height) std::abort();
  std::size_t at = 19;
  for (std::size_t b = 0; b < pic.blocks.size(); ++b) {
    const auto& block = pic.blocks[b];
    if (!std::equal(block.begin(), block.end(), file.begin() + static_cast<std::ptrdiff_t>(at))) std::abort();
    at += block.size();
    const korvan::UnpackedBlock unpacked = korvan::unpack_block(block);
    const auto row = pic.bitmap.begin() + static_cast<std::ptrdiff_t>((pic.height - 1 - b) * row_bytes);
    if (!unpacked.error.empty() || !std::equal(unpacked.row.begin(), unpacked.row.end(), row)) std::abort();
  }
  if (at != size || size > korvan::max_pic_file_bytes) std::abort();
  return 0;
}
