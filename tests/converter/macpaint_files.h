// The tests' own making of MacPaint files and of the pictures a PIC file
// must hold, written from the formats alone so that the converter is held
// against them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace korvan::testing {

inline constexpr std::size_t mac_width = 576;
inline constexpr std::size_t mac_height = 720;
inline constexpr std::size_t mac_row_bytes = 72;
inline constexpr std::size_t mac_picture_bytes = mac_row_bytes * mac_height;

// A MacPaint file from a bitmap in MacPaint's sense (a set bit black): a
// 512-byte header of zeros, then each row packed on its own with runs of
// three or more equal bytes as runs.
std::vector<uint8_t> make_macpaint(std::span<const uint8_t> black_bitmap);
// The same with every row packed as one literal item (73 bytes a row).
std::vector<uint8_t> make_macpaint_literal(std::span<const uint8_t> black_bitmap);
// A 128-byte MacBinary header of a MacPaint document named name, in front of data.
std::vector<uint8_t> wrap_macbinary(std::string_view name, std::span<const uint8_t> data);

// A whole host file's bytes (empty when it cannot be read).
std::vector<uint8_t> read_host_file(const std::filesystem::path& path);

std::vector<uint8_t> inverted(std::span<const uint8_t> bytes);
// Each pixel doubled across and each row doubled down.
std::vector<uint8_t> doubled(std::span<const uint8_t> bitmap, std::size_t row_bytes);

}  // namespace korvan::testing
