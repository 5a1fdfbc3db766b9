/*
 * Lays out the conversion's constant texts at fixed data segment offsets and gives access to them
 * by enumerator. One constexpr table serves both sides: conversion_static_data produces the bytes
 * to be placed in the segment, while text_address and text_bytes work out where each text lies
 * there. The offsets therefore hold only while the segment contains that image.
 */
#include "converter/texts.h"

#include <array>
#include <string_view>

namespace korvan {
namespace {

using namespace std::string_view_literals;

// The entries must stand in the order of ConversionText, because the enumerator's value is the
// index: invalid_scale is 20 and picks the entry at index 20. The sv suffix keeps the full length
// of a literal with NULs inside, so the last entry has 7 bytes, not 3. Blanks at either end of an
// entry are part of its bytes.
constexpr TextTable<static_cast<std::size_t>(ConversionText::count)> conversion_texts{
    conversion_data_offset,
    {
        ""sv,
        "KORVAN - Apple MacIntosh MACPAINT to DRAWVEL PLUS picture converter"sv,
        "         Version 2.1 - May 9, 1986"sv,
        "         Written by the KORVAN developers"sv,
        "         Copyright (C) the KORVAN developers"sv,
        "To use this utility, execute the following command:"sv,
        "KORVAN scale, source, dest"sv,
        "To use this utility, you must first send a MAC picture from an Apple"sv,
        "MacIntosh to your IBM PC through either a modem or direct serial"sv,
        "connection using a binary protocol such as XMODEM. Then run this program"sv,
        "as indicated above, where the parameters are as follows:"sv,
        "scale  - the scale must be set to either 0 or 1"sv,
        "         scale=0 indicates single size image - (576x720)"sv,
        "         scale=1 indicates double size image - (1152x1440)"sv,
        "source - the name of the MAC picture you sent. Be sure"sv,
        "         include the filename extension if there is one."sv,
        "dest   - the name of the DRAWVEL picture you want created."sv,
        "         You must NOT include the filename extension! This"sv,
        "         utility will add .PIC to dest so that the resulting"sv,
        "         picture will be ready to load into DRAWVEL PLUS."sv,
        "Invalid scale must be 0 or 1"sv,
        "Invalid MacPaint picture file"sv,
        "Destination name too long, at most 59 characters"sv,
        "Destination file "sv,
        " is the source file"sv,
        "Cannot open source file "sv,
        "Cannot read source file "sv,
        "Cannot create destination file "sv,
        "Cannot write destination file "sv,
        "Cannot find the full name of file "sv,
        ": "sv,
        "file not found"sv,
        "path not found"sv,
        "too many open files"sv,
        "access denied"sv,
        "disk write-protected"sv,
        "general failure"sv,
        "disk full"sv,
        "DOS error "sv,
        "rb"sv,
        "wb"sv,
        "\x01\xFF\x45\0\0\0\0"sv,
    }};

}  // namespace

NearPtr text_address(ConversionText text) { return conversion_texts.offset(static_cast<std::size_t>(text)); }

std::span<const uint8_t> text_bytes(const Cpu& cpu, ConversionText text) {
  const std::size_t index = static_cast<std::size_t>(text);
  // The bytes come from emulated memory at cpu.ds, so ds must select the segment that holds the
  // image. The length comes from the table, not from a search for a NUL, so pic_fixed_bytes is
  // returned whole.
  return cpu.door.memory.bytes(cpu.ds, conversion_texts.offset(index), conversion_texts.texts[index].size());
}

std::span<const uint8_t> conversion_static_data() {
  // Built by the compiler: a run pays nothing for it.
  static constexpr auto image = [] {
    std::array<uint8_t, conversion_texts.end()> data_segment{};
    conversion_texts.copy_to(data_segment);
    return data_segment;
  }();
  // The image is indexed from segment offset 0, so the part below conversion_data_offset is
  // dropped and the first byte returned belongs at that offset. The static storage keeps the span
  // valid after the return.
  return std::span<const uint8_t>(image).subspan(conversion_data_offset);
}

}  // namespace korvan
