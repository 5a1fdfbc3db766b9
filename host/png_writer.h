// PNG files of the 640x400 graphics screen: one bit a pixel, grey, lit
// pixels white.
#pragma once

#include <string>
#include <string_view>

#include "pc/bios/video.h"

namespace host {

// Writes the frame to path as a new file, replacing any file there (the old
// one is unlinked, not rewritten in place), its picture data in stored
// deflate blocks: frames are many and read by programs. On failure returns
// false with a sentence in message.
bool write_png(const std::string& path, const pc::GraphicsFrame& frame, std::string& message);

// Saves the frame as PREFIX-screen-NNNN.png in the current directory, NNNN
// the first number from 0001 whose file does not exist yet. Returns the name,
// or an empty name with a sentence in message.
std::string save_screenshot(std::string_view prefix, const pc::GraphicsFrame& frame, std::string& message);

}  // namespace host
