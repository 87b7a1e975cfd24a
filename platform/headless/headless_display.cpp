#include "platform/headless/headless_display.h"

#include <iostream>

#include "platform/headless/png_screenshot.h"

namespace pellamorvint {

void HeadlessDisplay::showMessage(const std::string& message) {
  if (message.empty() || message == lastMessage_) return;
  lastMessage_ = message;
  std::cerr << "pellamorvint: " << message << '\n';
}

void ScreenshotDisplay::beforeFinalClear(const Frame& frame) {
  shown_.beforeFinalClear(frame);
  const bool written = writeFramePng(frame, file_);
  failed_ = !file_.close() || !written;
}

}  // namespace pellamorvint
