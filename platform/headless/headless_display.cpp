#include "platform/headless/headless_display.h"

#include "platform/headless/png_screenshot.h"

namespace pellamorvint {

void ScreenshotDisplay::beforeFinalClear(const Frame& frame) {
  shown_.beforeFinalClear(frame);
  error_ = writeFramePng(frame, path_);
}

}  // namespace pellamorvint
