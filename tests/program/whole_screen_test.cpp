// Scripted headless runs of the program itself, checked on the screenshot it saves: every cell
// of the decoded PNG is compared with the screen written out below (which character in which
// colour, and the box pixels), painted from the glyph table alone.
//
// Most scripts start with C: COM2 has nothing attached, so every input reads 0 and the screen
// depends on the keys alone. The last runs on the simulated module on COM1, whose loop-back
// plug reads back what the previous pass sent, and whose analogue input rises by one count and
// TTL input comes on at the 16th frame.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "program/program_runner.h"
#include "support/expected_static_frame.h"
#include "support/frame_reading.h"
#include "support/test_files.h"

namespace pellamorvint {
namespace {

// The live part of the screen after a run, written out.
struct LiveValues {
  char spinner = '/';
  int spinnerColour = 15;
  std::string comPort = " 1 ";
  std::string cpuDelay = " 100";
  std::string highestWord = " 0";
  std::string analogue = "   0";
  std::string volts = ".000 V";
  std::string ttl = " 0 ";
  int markerWord = 0;
  std::vector<std::string> inputRows;
  std::vector<std::string> outputRows;
};

testing::ExpectedScreen expectedScreen(const LiveValues& live) {
  testing::ExpectedScreen screen = testing::expectedStaticFrame();
  screen.write(5, 78, " ", 0);
  screen.write(live.markerWord + 5, 78, "\x11", 10);
  screen.write(2, 32, std::string(1, live.spinner), live.spinnerColour);
  screen.write(4, 31, live.comPort, 15);
  screen.write(5, 29, live.cpuDelay, 15);
  screen.write(6, 31, live.highestWord, 15);
  screen.write(9, 29, live.analogue, 15);
  screen.write(10, 29, live.volts, 15);
  screen.write(11, 31, live.ttl, 15);
  for (std::size_t w = 0; w < live.inputRows.size(); ++w)
    screen.write(static_cast<int>(w) + 5, 39, live.inputRows[w], 15);
  for (std::size_t w = 0; w < live.outputRows.size(); ++w)
    screen.write(static_cast<int>(w) + 5, 60, live.outputRows[w], 15);
  return screen;
}

std::unique_ptr<Frame> screenshotOfRun(const std::string& keys) {
  const std::string path = ::testing::TempDir() + "whole_screen_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
  std::remove(path.c_str());
  const testing::ProgramRun run =
      testing::runProgram("--display=headless '--keys=" + keys + "' '--screenshot=" + path + "'");
  EXPECT_EQ(run.exitStatus, 0);
  auto frame = testing::readScreenshot(path);
  std::remove(path.c_str());
  return frame;
}

void expectScreen(const std::string& keys, const LiveValues& live) {
  const auto frame = screenshotOfRun(keys);
  ASSERT_NE(frame, nullptr) << "no readable 640 x 350 screenshot";
  for (const std::string& difference : expectedScreen(live).differences(*frame))
    ADD_FAILURE() << difference;
}

const std::string zeroRow0 = " 0  00000000    0";

TEST(WholeScreen, AHeadlessRunSavesTheScreenBeforeTheFinalClear) {
  EXPECT_NE(screenshotOfRun("{idle 3}"), nullptr) << "no readable 640 x 350 screenshot";
}

TEST(WholeScreen, OnePassShowsTheSpinnerInTheMarkersColourAndWord0) {
  LiveValues live;
  live.spinner = '/';
  live.spinnerColour = 10;
  live.comPort = " 2 ";
  live.inputRows = {zeroRow0};
  live.outputRows = {zeroRow0};
  expectScreen("c", live);
}

TEST(WholeScreen, WordsSelectionAndOutputBits) {
  // C, three W, Q, H, then bit 5 of word 1 off, and one pass without a key: 8 passes.
  LiveValues live;
  live.spinner = '|';
  live.comPort = " 2 ";
  live.highestWord = " 3";
  live.markerWord = 1;
  live.inputRows = {zeroRow0, " 1  00000000    0", " 2  00000000    0", " 3  00000000    0"};
  live.outputRows = {" 0  11111111  255", " 1  11111011  223", " 2  11111111  255",
                     " 3  11111111  255"};
  expectScreen("cwwwqh5{idle}", live);
}

TEST(WholeScreen, TheSixteenthWBlanksTheTablesAndBringsTheMarkerBack) {
  // C, 15 W, four Q (marker at word 4), H, W wraps: 23 passes.
  LiveValues live;
  live.spinner = '\\';
  live.comPort = " 2 ";
  live.inputRows = {zeroRow0};
  live.outputRows = {" 0  11111111  255"};
  expectScreen("c" + std::string(15, 'w') + "qqqqhw{idle}", live);
}

TEST(WholeScreen, DelayKeysAndKeysWithoutACommand) {
  // 133.1000061 after three U, 121 after D; the other keys change nothing: 8 passes.
  LiveValues live;
  live.spinner = '|';
  live.comPort = " 2 ";
  live.cpuDelay = " 121";
  live.inputRows = {zeroRow0};
  live.outputRows = {zeroRow0};
  expectScreen("cuuu{F1}9{Up}d", live);
}

// On COM1 too, as long as nothing was sent or measured yet: the first pass reads the module's
// power-on state. A word-select in the first pass leaves colour 15 for the spinner.
TEST(WholeScreen, AWordSelectInTheFirstPassLeavesTheSpinnerWhite) {
  LiveValues live;
  live.inputRows = {zeroRow0};
  live.outputRows = {zeroRow0};
  expectScreen("q", live);
}

TEST(WholeScreen, TheSimulatedModuleReadsBackThePreviousPassAndItsInputsRise) {
  // W, H, then 15 passes without a key: 17 passes, scans of frames 0 to 16.
  LiveValues live;
  live.spinner = '/';
  live.highestWord = " 1";
  live.analogue = "  16";
  live.volts = ".310 V";
  live.ttl = " 1 ";
  live.inputRows = {" 0  11111111  255", " 1  11111111  255"};
  live.outputRows = live.inputRows;
  expectScreen("wh{idle 15}", live);
}

}  // namespace
}  // namespace pellamorvint
