/*
 * Passes the last frame to the wrapped display, then saves it.
 */
#include "platform/headless/headless_display.h"

#include "platform/headless/png_screenshot.h"

namespace pellamorvint {

void ScreenshotDisplay::beforeFinalClear(const Frame& frame) {
  shown_.beforeFinalClear(frame);
  const bool written = writeFramePng(frame, file_);
  // close stands first so that it runs even after a failed write.
  failed_ = !file_.close() || !written;
}

}  // namespace pellamorvint
