// Fuzzes the viewer's decoder: any bytes as a file read into a buffer of the
// program's size, decoded into a picture area that sits between guard bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "viewer/vistel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  constexpr std::size_t guard_bytes = 64;
  constexpr uint8_t guard = 0xA5;
  const std::size_t count = std::min<std::size_t>(size, vistel::read_buffer_bytes);
  std::vector<uint8_t> buffer(vistel::read_buffer_bytes);
  std::copy_n(data, count, buffer.begin());
  std::vector<uint8_t> area(guard_bytes + vistel::picture_area_bytes + guard_bytes, guard);
  const auto picture = std::span(area).subspan(guard_bytes, vistel::picture_area_bytes);
  std::fill(picture.begin(), picture.end(), uint8_t{0});

  // The same bytes also as a read buffer that ends where the data ends.
  vistel::decode_picture(std::span(data, count), count, picture);
  vistel::decode_picture(buffer, count, picture);

  const auto intact = [](auto first, auto last) {
    return std::all_of(first, last, [](uint8_t b) { return b == guard; });
  };
  if (!intact(area.begin(), area.begin() + guard_bytes) || !intact(area.end() - guard_bytes, area.end())) std::abort();
  return 0;
}
