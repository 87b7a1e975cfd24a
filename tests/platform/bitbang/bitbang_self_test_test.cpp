// The self-test on the bit-bang back-end: an adapter pulled out while the test runs is the
// test's error, with the adapter's reason, not a list of words that read wrong.

#include <gtest/gtest.h>

#include "platform/bitbang/bitbang_rig.h"
#include "platform/headless/headless_display.h"
#include "run/self_test.h"
#include "support/no_wait_pacer.h"
#include "support/recording_display.h"
#include "support/recording_port.h"

namespace pellamorvint {
namespace {

TEST(BitBangSelfTest, AnAdapterPulledOutDuringTheTestIsTheTestsError) {
  for (const bool pulledOut : {false, true}) {
    SCOPED_TRACE(pulledOut ? "pulled out" : "plugged in");
    testing::Rig rig(ChipType::ft232r, SampleOrder::afterApplying);
    testing::RecordingDisplay display;
    ScreenDevice screen(display);
    NobodyTyping keys;
    testing::NoWaitPacer pacer;
    ControllerState state;
    // Well into the test: 16 words at the start values' delay take a few thousand bytes a scan.
    if (pulledOut) rig.com1().unplugAfter(50'000);
    const SelfTestResult result = RunSelfTest(16, state, Devices{screen, keys, *rig.runner, pacer});
    if (!pulledOut) {
      EXPECT_TRUE(result.pass());
      continue;
    }
    EXPECT_EQ(result.resultName(), "error");
    EXPECT_TRUE(result.findings.empty());
    EXPECT_GT(result.patternsRun, 0);
    EXPECT_EQ(result.lineFault,
              "COM1 (FT232R chip model, s:0403:6001:MODEL1 interface A): USB write failed "
              "(libftdi1: usb bulk write failed): the adapter was unplugged or stopped answering");
    const std::string text =
        selfTestReportText(result, SelfTestSetting{"COM1", "", "bit-bang", ""});
    EXPECT_NE(text.find("Result: ERROR: COM1 (FT232R chip model"), std::string::npos) << text;
    EXPECT_EQ(text.find("read wrong at times"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace pellamorvint
