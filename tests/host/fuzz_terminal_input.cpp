// Fuzzes what the terminal sends: any bytes as keys, mouse reports and
// replies, decoded one after the other as the terminal display takes them,
// and as the replies to the probe.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "host/terminal/terminal_keys.h"
#include "host/terminal/terminal_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  for (const bool more_may_come : {true, false}) {
    for (std::size_t at = 0; at < bytes.size();) {
      const host::DecodedKey decoded = host::decode_terminal_key(bytes.subspan(at), more_may_come);
      if (decoded.kind == host::DecodedKey::Kind::incomplete) {
        if (!more_may_come || decoded.consumed != 0) std::abort();
        break;
      }
      if (decoded.consumed == 0 || decoded.consumed > bytes.size() - at || decoded.repeat < 1) std::abort();
      at += decoded.consumed;
    }
  }
  for (const bool multiplexer : {true, false}) {
    const auto answers = host::parse_terminal_replies(bytes, multiplexer);
    if (answers && (answers->graphics_limit.width < 0 || answers->graphics_limit.height < 0)) std::abort();
  }
  return 0;
}
