// The window's first size: the largest whole multiple of 640 x 480 that fits the desktop's
// usable area with room for the window manager's frame, from 1 up to 2 times.

#include "platform/window/window_back_end.h"

#include <gtest/gtest.h>

namespace pellamorvint {
namespace {

TEST(FirstWindowSize, TheLargestWholeMultipleOf640By480ThatFits) {
  struct Case {
    int usableWidth;
    int usableHeight;
    WindowSize expected;
  };
  const Case cases[] = {
      {3840, 2160, {1280, 960}},                            // a 4K screen: twice is the most
      {1920, 1048, {1280, 960}},                            // full HD less a top bar
      {1600, 1200, {1280, 960}}, {1920, 1000, {640, 480}},  // 960 lines and a title bar do not fit
      {1366, 740, {640, 480}},                              // the usual laptop
      {1296, 1008, {1280, 960}},                            // just room for the frame
      {1295, 1008, {640, 480}},  {800, 600, {640, 480}},
      {640, 400, {640, 480}},  // smaller still: the smallest first size, which the user can shrink
      {0, 0, {640, 480}},      // a display that tells nothing
  };
  for (const Case& c : cases) {
    const WindowSize size = firstWindowSize(c.usableWidth, c.usableHeight);
    EXPECT_EQ(size, c.expected) << c.usableWidth << " x " << c.usableHeight << " gives "
                                << size.width << " x " << size.height;
  }
}

}  // namespace
}  // namespace pellamorvint
