// The window's first size: the largest of 1, 1.5 and 2 times 640 x 480 that fits the desktop's
// usable area with room for the window manager's frame (16 x 48), else the smallest.

#include "platform/window/window_back_end.h"

#include <gtest/gtest.h>

namespace pellamorvint {
namespace {

TEST(FirstWindowSize, TheLargestOfOneOneAndAHalfAndTwiceThatFits) {
  struct Case {
    int usableWidth;
    int usableHeight;
    WindowSize expected;
  };
  const Case cases[] = {
      {3840, 2160, {1280, 960}},  // a 4K screen: twice is the most
      {1920, 1048, {1280, 960}},  // full HD less a top bar
      {1600, 1200, {1280, 960}},
      {1296, 1008, {1280, 960}},  // just room for the frame
      {1295, 1008, {960, 720}},   // one column short
      {1920, 1000, {960, 720}},   // 960 lines and a title bar do not fit
      {1280, 1024, {960, 720}},   // the common 5:4 screen, with or without a panel
      {1280, 994, {960, 720}},
      {1024, 768, {960, 720}},  // just room
      {1024, 767, {640, 480}},  // one line short
      {1366, 740, {640, 480}},  // the usual laptop less its panel
      {800, 600, {640, 480}},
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
