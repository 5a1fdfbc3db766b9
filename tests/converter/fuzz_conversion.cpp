// Fuzzing the whole conversion on the emulated PC: any source bytes give
// either a valid PIC file or the invalid-picture report, and nothing else.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "converter/runtime/runtime.h"
#include "host/pic/pic_reader.h"
#include "tests/support/test_pc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pc::testing::TestPc pc;
  pc.files.add_file("in.mac", std::vector<uint8_t>(data, data + size));
  pc.files.add_file("out.pic", pc::testing::bytes_of("OLD"));
  // The scale from the length, so that the picture's own bytes stay free.
  const std::string scale = size % 2 == 0 ? "0" : "1";
  const pc::RunResult result = pc.run(korvan::korvan_program(), {scale, "in.mac", "out"});

  if (pc.files.open_count() != 0) std::abort();
  if (result.exit_code == 0) {
    const korvan::PicResult pic = korvan::read_pic(pc.files.contents("out.pic"));
    const uint16_t width = scale == "0" ? 576 : 1152;
    if (!pic.error.empty() || pic.pic.width != width) std::abort();
  } else {
    const std::string report = "\r\n\r\nInvalid MacPaint picture file\r\n";
    if (result.exit_code != 1 || !pc.output_text().ends_with(report)) std::abort();
    if (pc.files.contents("out.pic") != pc::testing::bytes_of("OLD")) std::abort();
  }
  return 0;
}
