#pragma once
// The frame as a 640 x 350 RGB PNG in the EGA palette (libpng).

#include <string>

#include "iolink/output_file.h"
#include "screen/frame.h"

namespace pellamorvint {

// Writes the whole picture into `file` in one write, so that a failure leaves no half picture
// that looks whole; false when it could not be written (the file has said why).
bool writeFramePng(const Frame& frame, OutputFile& file);

// The same into the file at `path`: empty on success, else the reason, naming the file.
std::string writeFramePng(const Frame& frame, const std::string& path);

}  // namespace pellamorvint
