#include "host/files/png_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>

#if defined(__x86_64__)
#include <immintrin.h>
#include <sys/platform/x86.h>
#endif

namespace host {

namespace {

constexpr uint32_t crc_polynomial = 0xEDB88320;  // reflected

// Slicing by eight: table k holds the CRC of a byte followed by k zero bytes,
// so eight bytes are taken in one step.
constexpr std::array<std::array<uint32_t, 256>, 8> crc_tables = [] {
  std::array<std::array<uint32_t, 256>, 8> tables{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = c & 1 ? crc_polynomial ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::size_t n = 0; n < 256; ++n) tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF];
  }
  return tables;
}();

void put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void put_chunk(std::vector<uint8_t>& out, const char (&type)[5], std::span<const uint8_t> data) {
  put32(out, static_cast<uint32_t>(data.size()));
  const std::size_t typed = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, crc32(std::span(out).subspan(typed)));
}

// The signature and the header chunk.
void start_png(std::vector<uint8_t>& out, uint32_t width, uint32_t height) {
  out.insert(out.end(), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
  std::vector<uint8_t> header;
  put32(header, width);
  put32(header, height);
  header.insert(header.end(), {1, 0, 0, 0, 0});  // one bit, grey; deflate, no filter method, no interlace
  put_chunk(out, "IHDR", header);
}

}  // namespace

namespace {

uint32_t crc32_by_table(std::span<const uint8_t> bytes, uint32_t crc) {
  const auto& t = crc_tables;
  uint32_t c = ~crc;
  const uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= 8; left -= 8, p += 8) {
    const uint32_t low = c ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
    c = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^ t[3][p[4]] ^
        t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; left > 0; --left, ++p) c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return ~c;
}

#if defined(__x86_64__)
// Folding with carry-less multiplication: a 16-byte piece x of the message,
// followed by n more bits, leaves the remainder that its product with x^n
// leaves, so x times (x^n mod P) in its place, added to the piece n bits on,
// changes nothing of the CRC. Four pieces 64 bytes apart are folded at a
// time, then into one, and the last 16 bytes and the rest go by table. The
// constants are x^n mod P for the n of each fold, in the reflected order of
// the bits.
[[gnu::target("pclmul,sse4.1")]] __m128i load16(std::span<const uint8_t> bytes, std::size_t at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at));
}

[[gnu::target("pclmul,sse4.1")]] __m128i fold(__m128i x, __m128i constants, __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(x, constants, 0x00), _mm_clmulepi64_si128(x, constants, 0x11)), next);
}

[[gnu::target("pclmul,sse4.1")]] uint32_t crc32_by_folding(std::span<const uint8_t> bytes, uint32_t crc) {
  const __m128i by_four = _mm_set_epi64x(0x1C6E41596, 0x154442BD4);  // x^(512+32), x^(512-32) mod P
  const __m128i by_one = _mm_set_epi64x(0x0CCAA009E, 0x1751997D0);   // x^(128+32), x^(128-32) mod P
  __m128i x0 = _mm_xor_si128(load16(bytes, 0), _mm_cvtsi32_si128(static_cast<int>(~crc)));
  __m128i x1 = load16(bytes, 16), x2 = load16(bytes, 32), x3 = load16(bytes, 48);
  std::size_t at = 64;
  for (; at + 64 <= bytes.size(); at += 64) {
    x0 = fold(x0, by_four, load16(bytes, at));
    x1 = fold(x1, by_four, load16(bytes, at + 16));
    x2 = fold(x2, by_four, load16(bytes, at + 32));
    x3 = fold(x3, by_four, load16(bytes, at + 48));
  }
  __m128i folded = fold(fold(fold(x0, by_one, x1), by_one, x2), by_one, x3);
  for (; at + 16 <= bytes.size(); at += 16) folded = fold(folded, by_one, load16(bytes, at));
  std::array<uint8_t, 16> last;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(last.data()), folded);
  // The start of the message folded into last: the CRC from there on, from
  // a register of 0 (so no bits are inverted before it).
  return crc32_by_table(bytes.subspan(at), crc32_by_table(last, ~uint32_t{0}));
}
#endif

}  // namespace

uint32_t crc32(std::span<const uint8_t> bytes, uint32_t crc) {
#if defined(__x86_64__)
  // The C library's record of the processor, made when it started: asking
  // the processor again (cpuid) can cost microseconds in a virtual machine.
  static const bool folding = CPU_FEATURE_ACTIVE(PCLMULQDQ) && CPU_FEATURE_ACTIVE(SSE4_1);
  if (folding && bytes.size() >= 64) return crc32_by_folding(bytes, crc);
#endif
  return crc32_by_table(bytes, crc);
}

namespace {

// Adler-32's two sums, before they are reduced.
struct AdlerSums {
  uint64_t a = 1;
  uint64_t b = 0;
};

#if defined(__x86_64__)
// Adds run (whole steps of 32 bytes) to the sums with AVX2: each step's sum
// of bytes (sad against zero, in the low lane of each quarter), the sum of
// the sums before each step, and the bytes weighted 32 down to 1 (multiplied
// and added in pairs of bytes, then of pairs). Over n bytes a grows by the
// bytes' sum, and b by n a + 32 (the sums before) + the weighted bytes.
[[gnu::target("avx2")]] void add_wide_run(std::span<const uint8_t> run, AdlerSums& sums) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i weights = _mm256_set_epi8(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                          23, 24, 25, 26, 27, 28, 29, 30, 31, 32);
  const __m256i ones = _mm256_set1_epi16(1);
  __m256i sum = zero, sums_before = zero, weighted = zero;
  for (std::size_t at = 0; at < run.size(); at += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(run.data() + at));
    sums_before = _mm256_add_epi32(sums_before, sum);
    sum = _mm256_add_epi32(sum, _mm256_sad_epu8(x, zero));
    weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(x, weights), ones));
  }
  alignas(32) std::array<uint32_t, 8> s, before, w;
  _mm256_store_si256(reinterpret_cast<__m256i*>(s.data()), sum);
  _mm256_store_si256(reinterpret_cast<__m256i*>(before.data()), sums_before);
  _mm256_store_si256(reinterpret_cast<__m256i*>(w.data()), weighted);
  uint64_t bytes = 0, sums_of_before = 0, weighted_bytes = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    bytes += s[i];
    sums_of_before += before[i];
    weighted_bytes += w[i];
  }
  sums.b += run.size() * sums.a + 32 * sums_of_before + weighted_bytes;
  sums.a += bytes;
}
#endif

// Adds run (whole steps of 16 bytes) to the sums in sixteen lanes, each
// adding up every sixteenth byte (sum) and the sums before each step
// (weighted), so that no add waits for the one before: over n = 16 m bytes
// x, a grows by the sum of x and b by n a + the sum of (n - i) x_i, which
// is 16 (weighted + sum) less j sum, lane by lane.
void add_run(std::span<const uint8_t> run, AdlerSums& sums) {
  constexpr std::size_t lanes = 16;
  std::array<uint32_t, lanes> sum{}, weighted{};
  for (std::size_t at = 0; at < run.size(); at += lanes) {
    for (std::size_t j = 0; j < lanes; ++j) {
      weighted[j] += sum[j];
      sum[j] += run[at + j];
    }
  }
  sums.b += run.size() * sums.a;
  for (std::size_t j = 0; j < lanes; ++j) {
    sums.a += sum[j];
    sums.b += lanes * (uint64_t{weighted[j]} + sum[j]) - j * uint64_t{sum[j]};
  }
}

}  // namespace

uint32_t adler32(std::span<const uint8_t> bytes, uint32_t adler) {
  constexpr uint32_t modulus = 65521;
  // The most bytes, in steps of 16, whose sums cannot overflow 32 bits
  // before they are reduced.
  constexpr std::size_t run_bytes = 5552;
  AdlerSums sums{adler & 0xFFFF, adler >> 16};
  std::size_t at = 0;
#if defined(__x86_64__)
  static const bool wide = CPU_FEATURE_ACTIVE(AVX2);
#endif
  while (bytes.size() - at >= 16) {
    const std::size_t run = std::min(run_bytes, (bytes.size() - at) / 16 * 16);
#if defined(__x86_64__)
    const std::size_t wide_part = wide ? run / 32 * 32 : 0;
    if (wide_part > 0) add_wide_run(bytes.subspan(at, wide_part), sums);
    if (run > wide_part) add_run(bytes.subspan(at + wide_part, run - wide_part), sums);
#else
    add_run(bytes.subspan(at, run), sums);
#endif
    sums.a %= modulus;
    sums.b %= modulus;
    at += run;
  }
  for (; at < bytes.size(); ++at) {
    sums.a += bytes[at];
    sums.b += sums.a;
  }
  return static_cast<uint32_t>(sums.b % modulus << 16 | sums.a % modulus);
}

uint32_t adler32_repeated(uint32_t line_adler, std::size_t line_bytes, std::size_t times, uint32_t adler) {
  // One copy of a line of n bytes, its bytes' sum S and b's part T (n and T
  // from the line's own sums: 1 + S and n + T), takes (a, b) to
  // (a + S, b + n a + T); k copies to (a + k S, b + n (k a + S k(k-1)/2) + k T).
  constexpr uint64_t modulus = 65521;
  const uint64_t n = line_bytes % modulus;
  const uint64_t k = times % modulus;
  const uint64_t sum = ((line_adler & 0xFFFF) + modulus - 1) % modulus;
  const uint64_t weighted = ((line_adler >> 16) + modulus - n) % modulus;
  const uint64_t pairs = uint64_t{times} * (times - 1) / 2 % modulus;  // times below 2^32: no overflow
  const uint64_t a = adler & 0xFFFF;
  const uint64_t b = adler >> 16;
  const uint64_t new_a = (a + k * sum) % modulus;
  const uint64_t new_b = (b + n * ((k * a + sum * pairs) % modulus) + k * weighted) % modulus;
  return static_cast<uint32_t>(new_b << 16 | new_a);
}

namespace {

// The bits of a byte in the other order, for the codes that go out from
// their most significant bit.
constexpr std::array<uint8_t, 256> reversed_bytes = [] {
  std::array<uint8_t, 256> table{};
  for (unsigned n = 0; n < 256; ++n) {
    for (unsigned bit = 0; bit < 8; ++bit) table[n] |= static_cast<uint8_t>((n >> bit & 1) << (7 - bit));
  }
  return table;
}();

// Deflate's bits, appended to a file's bytes.
class DeflateBits {
 public:
  explicit DeflateBits(std::vector<uint8_t>& out) : out_(out) {}

  // count (at most 16) bits of value, the lowest first; they go to the file
  // four bytes at a time.
  void put(uint32_t value, unsigned count) {
    pending_ |= uint64_t{value} << pending_count_;
    pending_count_ += count;
    if (pending_count_ >= 32) {
      const auto word = static_cast<uint32_t>(pending_);
      out_.insert(out_.end(), {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                               static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)});
      pending_ >>= 32;
      pending_count_ -= 32;
    }
  }

  // A fixed code of count bits (at most 9), which goes out from its most
  // significant bit.
  void put_code(uint32_t code, unsigned count) {
    const unsigned reversed = reversed_bytes[code & 0xFF] << 8 | reversed_bytes[code >> 8 & 0xFF];
    put(reversed >> (16 - count), count);
  }

  // count lines of rows, each led by its filter byte (0), as stored blocks,
  // none of them the last; Adler-32 is carried on over them.
  void stored_lines(std::span<const uint8_t> rows, std::size_t row_bytes, std::size_t count, uint32_t& adler) {
    constexpr std::size_t most_stored = 0xFFFF;
    const std::size_t line_bytes = row_bytes + 1;
    const std::size_t total = count * line_bytes;
    for (std::size_t at = 0; at < total; at += most_stored) {
      const auto block = static_cast<uint16_t>(std::min(most_stored, total - at));
      put(0b000, 3);
      to_byte();
      put(block, 16);
      put(static_cast<uint16_t>(~block), 16);
      flush();
      const std::size_t data_at = out_.size();
      out_.resize(data_at + block);
      uint8_t* to = out_.data() + data_at;
      std::size_t line = at / line_bytes;
      std::size_t in_line = at % line_bytes;
      for (std::size_t left = block; left > 0;) {
        if (in_line == 0) {
          *to++ = 0;
          --left;
          in_line = 1;
          continue;
        }
        const std::size_t part = std::min(left, line_bytes - in_line);
        std::memcpy(to, rows.data() + line * row_bytes + in_line - 1, part);
        to += part;
        left -= part;
        in_line += part;
        if (in_line == line_bytes) {
          ++line;
          in_line = 0;
        }
      }
      adler = adler32(std::span(out_).subspan(data_at), adler);
    }
  }

  // A block of fixed codes, not the last, copying length bytes from distance
  // bytes back (length at least 3).
  void copy(std::size_t distance, std::size_t length) {
    put(0b010, 3);
    while (length > 0) {
      // 3 to 258 a pair, leaving none or at least 3.
      const std::size_t take = length <= 258 ? length : std::min<std::size_t>(258, length - 3);
      put_length(take);
      put_distance(distance);
      length -= take;
    }
    put_code(0, 7);  // code 256: the block's end
  }

  // The empty last block, and the last byte.
  void finish() {
    put(0b011, 3);
    put_code(0, 7);
    to_byte();
    flush();
  }

 private:
  // Codes 256-279 have 7 bits (0 up), 280-287 8 bits (C0h up).
  void put_length_code(unsigned code) {
    if (code < 280) {
      put_code(code - 256, 7);
    } else {
      put_code(0xC0 + code - 280, 8);
    }
  }

  // Codes 257-264 are lengths 3-10; after them each group of four codes
  // takes one extra bit more, from 11 on; 285 is 258.
  void put_length(std::size_t length) {
    if (length == 258) return put_length_code(285);
    const auto v = static_cast<uint32_t>(length - 3);
    if (v < 8) return put_length_code(257 + v);
    const unsigned extra = static_cast<unsigned>(std::bit_width(v)) - 3;
    put_length_code(257 + 4 * extra + 4 + (v >> extra & 3));
    put(v & ((1u << extra) - 1), extra);
  }

  // Codes 0-3 are distances 1-4; after them each pair of codes takes one
  // extra bit more. Every distance code has 5 bits.
  void put_distance(std::size_t distance) {
    const auto v = static_cast<uint32_t>(distance - 1);
    if (v < 4) return put_code(v, 5);
    const unsigned extra = static_cast<unsigned>(std::bit_width(v)) - 2;
    put_code(2 * extra + 2 + (v >> extra & 1), 5);
    put(v & ((1u << extra) - 1), extra);
  }

  // Pads the bits to a whole byte.
  void to_byte() {
    if (pending_count_ % 8 != 0) put(0, 8 - pending_count_ % 8);
  }

  // Hands the whole bytes kept back to the file.
  void flush() {
    for (; pending_count_ >= 8; pending_count_ -= 8, pending_ >>= 8) out_.push_back(static_cast<uint8_t>(pending_));
  }

  std::vector<uint8_t>& out_;
  uint64_t pending_ = 0;
  unsigned pending_count_ = 0;
};

}  // namespace

std::vector<uint8_t> quick_png(const OneBitPicture& picture) {
  const std::size_t row_bytes = (picture.width + 7) / 8;
  const std::size_t line_bytes = row_bytes + 1;  // the filter byte and the row
  const std::size_t height = picture.height;
  const auto row = [&](std::size_t number) { return picture.rows.subspan(number * row_bytes, row_bytes); };
  // A copy is of the line above, so a line must fit deflate's window (32 KiB)
  // and make a copy's least length.
  const bool copies = line_bytes >= 3 && line_bytes <= 0x8000;
  const auto repeats = [&](std::size_t number) { return copies && std::ranges::equal(row(number), row(number - 1)); };
  constexpr uint32_t after_filter_byte = 0x00010001;  // Adler-32 of one zero byte

  std::vector<uint8_t> out;
  out.reserve(8 + 25 + 12 + 2 + 5 + height * line_bytes + 2 + 4 + 12);  // every line stored, in one block
  start_png(out, picture.width, picture.height);
  const std::size_t length_at = out.size();
  put32(out, 0);  // the IDAT chunk's length, once it is known
  const std::size_t typed = out.size();
  out.insert(out.end(), {'I', 'D', 'A', 'T', 0x78, 0x01});  // deflate, a 32 KiB window, the fastest level
  DeflateBits bits(out);
  uint32_t adler = 1;
  for (std::size_t number = 0; number < height;) {
    std::size_t end = number + 1;
    while (end < height && !repeats(end)) ++end;
    bits.stored_lines(picture.rows.subspan(number * row_bytes, (end - number) * row_bytes), row_bytes, end - number,
                      adler);
    number = end;
    while (number < height && repeats(number)) ++number;
    if (number > end) {
      bits.copy(line_bytes, (number - end) * line_bytes);
      adler = adler32_repeated(adler32(row(end - 1), after_filter_byte), line_bytes, number - end, adler);
    }
  }
  bits.finish();
  put32(out, adler);
  const auto idat_bytes = static_cast<uint32_t>(out.size() - typed - 4);
  for (int i = 0; i < 4; ++i) out[length_at + i] = static_cast<uint8_t>(idat_bytes >> (24 - 8 * i));
  put32(out, crc32(std::span(out).subspan(typed)));
  put_chunk(out, "IEND", {});
  return out;
}

std::string failure_text(const std::string& path, const OutputFailure& failure) {
  const std::string reason = std::strerror(failure.error);
  switch (failure.step) {
    case OutputFailure::Step::open:
      return "cannot create " + path + ": " + reason;
    case OutputFailure::Step::write:
      return "cannot write " + path + ": " + reason;
    case OutputFailure::Step::finish:
      break;
  }
  return "cannot put " + path + " in place: " + reason;
}

void write_picture_file(const std::string& path, std::span<const uint8_t> bytes) {
  if (const auto failure = write_whole_file(path, bytes, OutputFile::Existing::replace)) {
    throw std::runtime_error(failure_text(path, *failure));
  }
}

void write_png(const std::string& path, std::span<const uint8_t, std::tuple_size_v<pc::GraphicsFrame>> frame) {
  write_picture_file(path, quick_png({pc::screen_width, pc::screen_height, frame}));
}

}  // namespace host
