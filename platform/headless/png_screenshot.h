#pragma once
// The frame as a 640 x 350 RGB PNG in the EGA palette (libpng).

#include <string>

#include "screen/frame.h"

namespace pellamorvint {

// Empty on success, else the reason, naming the file.
std::string writeFramePng(const Frame& frame, const std::string& path);

}  // namespace pellamorvint
