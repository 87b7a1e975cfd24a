/*
 * Runs the self-test against simulated wiring and checks its findings and the reports made from
 * them. SelfTestRun puts together a recording display, an empty key script, a pacer and a scan
 * over the given ports, and runs the self-test in its constructor, so a test reads result, state
 * and display afterwards. Faults are set on a SimulatedModule before the run. The last two tests
 * turn a result into reports and check what those say.
 */
#include "app/self_test.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "app/key_script.h"
#include "platform/simulator/simulated_module.h"
#include "support/recording_display.h"
#include "support/recording_port.h"

namespace pellamorvint {
namespace {

// Every status read gives the same value, whatever is written: FFh as on a port that could not
// be opened (an absent UART), 00h as on a port with nothing on its lines.
class ConstantPort final : public PortAccess {
 public:
  explicit ConstantPort(std::uint8_t status) : status_(status) {}
  void portWrite(std::uint16_t, std::uint8_t) override {}
  std::uint8_t portRead(std::uint16_t) override { return status_; }

 private:
  std::uint8_t status_;
};

// Members are built in the order they are declared, so display must stand before screen, which is
// constructed from it.
struct SelfTestRun {
  testing::RecordingDisplay display;
  ScreenDevice screen{display};
  ScriptedKeyboard keys{KeyScript{}, nullptr};
  testing::NoWaitPacer pacer;
  ControllerState state;
  SelfTestResult result;

  SelfTestRun(PortAccess& ports, int words) {
    DirectScanRunner scan(ports, pacer);
    result = RunSelfTest(words, state, Devices{screen, keys, scan, pacer});
  }
};

TEST(SelfTest, AModuleWithALoopBackPlugPassesOnEveryWordCount) {
  for (int words : {1, 4, 16}) {
    SimulatedModule module;
    SelfTestRun run(module, words);
    EXPECT_TRUE(run.result.pass()) << words;
    EXPECT_FALSE(run.result.noModuleAnswers);
    ASSERT_EQ(run.result.findings.size(), static_cast<std::size_t>(words));
    // highestWord is an index, not a count: a run over 16 words leaves 15.
    EXPECT_EQ(run.state.highestWord, words - 1);
    EXPECT_EQ(run.state.portBase, 0x3F8);  // set by the key commands, as in any run
    EXPECT_EQ(run.display.restored, 1);    // the screen was given back
  }
}

TEST(SelfTest, EachWiringFaultGetsItsDiagnosis) {
  struct Case {
    const char* what;
    ModuleFaults faults;
    int word;  // the word found wrong
    std::uint8_t stuckLow, stuckHigh;
    // The word whose outputs show up on this word's inputs, or -1 for none. 0 is a real word, as
    // in the row for word 15.
    int followsWord;
    bool dead;
  };
  // Starts from a default ModuleFaults on each call, so no fault carries over from one row to the
  // next.
  const auto faults = [](auto change) {
    ModuleFaults made;
    change(made);
    return made;
  };
  const Case cases[] = {
      {"bits 0 and 2 of word 3 stuck at 0", faults([](ModuleFaults& f) { f.stuckLow[3] = 0x05; }),
       3, 0x05, 0x00, -1, false},
      {"bit 7 of word 0 stuck at 1", faults([](ModuleFaults& f) { f.stuckHigh[0] = 0x80; }), 0,
       0x00, 0x80, -1, false},
      {"word 5 bridged to word 4's outputs",
       faults([](ModuleFaults& f) { f.inputsFromWord[5] = 4; }), 5, 0x00, 0x00, 4, false},
      {"word 15 bridged to word 0's outputs",
       faults([](ModuleFaults& f) { f.inputsFromWord[15] = 0; }), 15, 0x00, 0x00, 0, false},
      {"word 2 dead, every bit low", faults([](ModuleFaults& f) { f.stuckLow[2] = 0xFF; }), 2, 0xFF,
       0x00, -1, true},
      {"word 9 dead, half low, half high", faults([](ModuleFaults& f) {
         // The two masks together cover the byte, 0Fh | F0h = FFh, so the word counts as dead
         // though neither mask is full by itself.
         f.stuckLow[9] = 0x0F;
         f.stuckHigh[9] = 0xF0;
       }),
       9, 0x0F, 0xF0, -1, true},
  };
  for (const Case& c : cases) {
    SimulatedModule module(c.faults);
    SelfTestRun run(module, 16);
    EXPECT_FALSE(run.result.pass()) << c.what;
    EXPECT_FALSE(run.result.noModuleAnswers) << c.what;
    for (const WordFinding& found : run.result.findings) {
      // One faulty word must not spoil the verdict on the others: with word 5 bridged to word 4,
      // word 4 still passes.
      if (found.word != c.word) {
        EXPECT_TRUE(found.pass) << c.what << ": word " << found.word;
        continue;
      }
      EXPECT_FALSE(found.pass) << c.what;
      EXPECT_EQ(found.stuckLow, c.stuckLow) << c.what;
      EXPECT_EQ(found.stuckHigh, c.stuckHigh) << c.what;
      EXPECT_EQ(found.followsWord, c.followsWord) << c.what;
      EXPECT_EQ(found.dead(), c.dead) << c.what;
    }
  }
}

TEST(SelfTest, NoModuleAnswersWhenEveryInputReadsTheSame) {
  ModuleFaults nothing;
  nothing.nothingAttached = true;
  SimulatedModule unplugged(nothing);
  ConstantPort absentUart(0xFF);
  for (PortAccess* ports : std::initializer_list<PortAccess*>{&unplugged, &absentUart}) {
    SelfTestRun run(*ports, 16);
    EXPECT_TRUE(run.result.noModuleAnswers);
    EXPECT_FALSE(run.result.pass());
    EXPECT_TRUE(run.result.findings[0].dead());
  }
}

TEST(SelfTest, TheReportsNameEveryWordAndTheVerdict) {
  ModuleFaults faults;
  // 81h is bits 7 and 0, 128 + 1 = 129: the text report gives the bit numbers and the hex value,
  // the JSON the decimal number.
  faults.stuckLow[1] = 0x81;
  SimulatedModule module(faults);
  SelfTestRun run(module, 2);
  // A fixed value makes the report predictable, and 0.25 is exact in binary, so the parsed number
  // can be compared for equality.
  run.result.durationSeconds = 0.25;
  const SelfTestSetting setting{"COM1", "/dev/ttyUSB0", "serial", "0.1.0"};

  const std::string text = selfTestReportText(run.result, setting);
  EXPECT_NE(text.find("Self-test of 2 words on COM1 (serial /dev/ttyUSB0)"), std::string::npos);
  EXPECT_NE(text.find("word  0: pass\n"), std::string::npos) << text;
  EXPECT_NE(text.find("word  1: fail: bits 0 7 stuck at 0 (81h)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Result: FAIL (1 of 2 words pass).\n"), std::string::npos) << text;

  const nlohmann::json json = nlohmann::json::parse(selfTestReportJson(run.result, setting));
  EXPECT_EQ(json["result"], "fail");
  EXPECT_EQ(json["port"], "COM1");
  EXPECT_EQ(json["device"], "/dev/ttyUSB0");
  EXPECT_EQ(json["backend"], "serial");
  EXPECT_EQ(json["version"], "0.1.0");
  EXPECT_EQ(json["duration_s"], 0.25);
  // The key is left out when a module answered, not written as false.
  EXPECT_FALSE(json.contains("no_module_answers"));
  ASSERT_EQ(json["words"].size(), 2u);
  EXPECT_EQ(json["words"][0], nlohmann::json::parse(R"({"word": 0, "result": "pass", "stuck_low": 0,
      "stuck_high": 0, "follows_word": null, "dead": false, "wrong_bits": 0})"));
  EXPECT_EQ(json["words"][1]["result"], "fail");
  EXPECT_EQ(json["words"][1]["stuck_low"], 129);
  EXPECT_EQ(json["words"][1]["wrong_bits"], 129);
}

// Getting the same string back from the parser shows that the quote, the backslash and the newline
// were escaped. A byte that is not valid UTF-8 cannot come back unchanged: FFh is expected as EFh
// BFh BDh, the encoding of U+FFFD.
TEST(SelfTest, ReportStringsAreEscaped) {
  SelfTestResult result;
  result.noModuleAnswers = true;
  const std::string device = "a\"b\\c\n";
  const std::string text =
      selfTestReportJson(result, SelfTestSetting{"COM1", device, "serial", "1"});
  EXPECT_EQ(nlohmann::json::parse(text)["device"], device) << text;
  EXPECT_EQ(nlohmann::json::parse(text)["no_module_answers"], true) << text;
  // A device path that is no UTF-8 still gives a report that parses.
  EXPECT_EQ(nlohmann::json::parse(selfTestReportJson(
                result, SelfTestSetting{"COM1", "/dev/tty\xff", "serial", "1"}))["device"],
            "/dev/tty\xef\xbf\xbd");
}

}  // namespace
}  // namespace pellamorvint
