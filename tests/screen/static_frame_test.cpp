#include "screen/static_frame.h"

#include <gtest/gtest.h>

#include "support/cleared_screen.h"
#include "support/expected_static_frame.h"
#include "support/frame_reading.h"

namespace pellamorvint {
namespace {

// The whole frame, pixel for pixel: the texts in their colours and the boxes over them, the
// header cells keeping the box line at y = 55 because the headers come first.
TEST(StaticFrame, DrawsEveryTextAndBoxAndTheMarkerAtWord0) {
  testing::ClearedScreen device;
  StaticFrame(device.screen);
  ControllerState state;
  drawWordSelectMarker(device.screen, state);
  for (const std::string& difference : testing::expectedStaticFrame().differences(device.frame())) {
    ADD_FAILURE() << difference;
  }
  EXPECT_EQ(device.frame().at(320, 55), 3);  // pixels of header cells under the box lines
  EXPECT_EQ(device.frame().at(490, 55), 3);
  // The first pass's spinner is written in the colour the marker leaves.
  EXPECT_EQ(device.screen.textColour(), 10);
}

// The paths come from the layout's rows and columns; these are the strings they must give.
TEST(StaticFrame, TheBoxPathsAreTheFramesOwnStrings) {
  const FrameBoxPaths paths = frameBoxPaths();
  EXPECT_EQ(paths.title, "C3 BR4 BD12 R624 D16 L624 U16");
  EXPECT_EQ(paths.inputTable, "C3 BR300 BD39 R144 D16 L144 U16 D244 R144 U244");
  EXPECT_EQ(paths.outputTable, "C3 BR468 BD39 R144 D16 L144 U16 D244 R144 U244");
}

TEST(StaticFrame, TheMarkerStandsAtTheSelectedWordsRow) {
  testing::ClearedScreen device;
  ControllerState state;
  state.highestWord = 9;
  state.selectedWord = 9;
  drawWordSelectMarker(device.screen, state);
  EXPECT_EQ(testing::textAt(device.frame(), 14, 78, 1), "\x11");
  EXPECT_EQ(testing::coloursAt(device.frame(), 14, 78, 1), "a");
  EXPECT_EQ(testing::textAt(device.frame(), 5, 78, 1), " ");
}

}  // namespace
}  // namespace pellamorvint
