// Screen dumps: what a user sees, as a PNG file.
#pragma once

#include <string>
#include <vector>

#include "common/display.h"

namespace tarn::platform {

// The colour numbers of the screen as shown: the pixel surface in graphics mode, the text grid
// drawn with the 8 x 16 font otherwise. width and height are set to the image's size.
std::vector<std::uint8_t> screenImage(const Display& display, int& width, int& height);

// Writes the screen as an indexed PNG with the 16-colour palette; false when it cannot.
bool writeScreenPng(const Display& display, const std::string& path);

}  // namespace tarn::platform
