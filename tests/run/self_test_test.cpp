#include "run/self_test.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/simulator/simulated_module.h"
#include "run/key_script.h"
#include "support/no_wait_pacer.h"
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

// Nobody types: only a key script ends the test early.
class NoKeys final : public Keyboard {
 public:
  std::string readKey() override { return {}; }
};

// The scan on the ports, which from its scan number `failingAfter` on (counted from 1) says that
// it did not reach the module, as a port that failed says it.
class FailingScan final : public ScanRunner {
 public:
  FailingScan(PortAccess& ports, Pacer& pacer, int failingAfter)
      : direct_(ports, pacer), failingAfter_(failingAfter) {}
  void runScan(ControllerState& state) override {
    direct_.runScan(state);
    ++scans_;
  }
  int scans() const { return scans_; }
  std::string scanFault() const override {
    return failingAfter_ > 0 && scans_ >= failingAfter_ ? "COM1: /dev/ttyUSB0 stopped answering"
                                                        : "";
  }

 private:
  DirectScanRunner direct_;
  int failingAfter_;
  int scans_ = 0;
};

struct SelfTestRun {
  testing::RecordingDisplay display;
  ScreenDevice screen{display};
  NoKeys nobody;
  ScriptedKeyboard keys;
  testing::NoWaitPacer pacer;
  FailingScan scan;
  ControllerState state;
  SelfTestResult result;

  // keyScript: typed while the test runs; failingAfter: the scan from which the port fails, 0
  // for never.
  SelfTestRun(PortAccess& ports, int words, const std::string& keyScript = "", int failingAfter = 0)
      : keys(parseKeyScript(keyScript).script, &nobody), scan(ports, pacer, failingAfter) {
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
    int followsWord;
    bool dead;
  };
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
      {"word 3 stuck low on bit 0 and bridged to word 4's outputs", faults([](ModuleFaults& f) {
         f.stuckLow[3] = 0x01;
         f.inputsFromWord[3] = 4;
       }),
       3, 0x01, 0x00, 4, false},
      {"word 9 dead, half low, half high", faults([](ModuleFaults& f) {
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
  faults.stuckLow[1] = 0x81;
  SimulatedModule module(faults);
  SelfTestRun run(module, 2);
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
  EXPECT_FALSE(json.contains("no_module_answers"));
  ASSERT_EQ(json["words"].size(), 2u);
  EXPECT_EQ(json["words"][0], nlohmann::json::parse(R"({"word": 0, "result": "pass", "stuck_low": 0,
      "stuck_high": 0, "follows_word": null, "dead": false, "wrong_at_times": 0,
      "wrong_bits": 0})"));
  EXPECT_EQ(json["words"][1]["result"], "fail");
  EXPECT_EQ(json["words"][1]["stuck_low"], 129);
  EXPECT_EQ(json["words"][1]["wrong_bits"], 129);
}

// What each word reads in each pattern, from a rule over what every word sent: the findings that
// the module model cannot make (bits wrong at times) and several at once.
TEST(SelfTest, EveryFindingOfAWordIsReported) {
  using Wiring = std::uint8_t (*)(const std::string& pattern, const SelfTestObservation& o);
  struct Case {
    const char* what;
    Wiring word3Reads;
    WordFinding expected;
    const char* text;
  };
  const Case cases[] = {
      {"bit 0 stuck low and bridged to word 4",
       [](const std::string&, const SelfTestObservation& o) {
         return static_cast<std::uint8_t>(o.sent[4] & ~0x01);
       },
       {3, false, 0x01, 0x00, 4, 0x00, 0x77},
       "word  3: fail: bit 0 stuck at 0 (01h); follows the outputs of word 4\n"},
      {"bits 6 and 7 stuck high and bridged to word 0",
       [](const std::string&, const SelfTestObservation& o) {
         return static_cast<std::uint8_t>(o.sent[0] | 0xC0);
       },
       {3, false, 0x00, 0xC0, 0, 0x00, 0xF3},
       "word  3: fail: bits 6 7 stuck at 1 (C0h); follows the outputs of word 0\n"},
      {"bit 7 stuck high and bit 4 wrong once",
       [](const std::string& pattern, const SelfTestObservation& o) {
         return static_cast<std::uint8_t>((o.sent[3] | 0x80) ^ (pattern == "55h" ? 0x10 : 0));
       },
       {3, false, 0x00, 0x80, -1, 0x10, 0x90},
       "word  3: fail: bit 7 stuck at 1 (80h); bit 4 read wrong at times (10h)\n"},
      {"bits 2 and 5 wrong once",
       [](const std::string& pattern, const SelfTestObservation& o) {
         return static_cast<std::uint8_t>(o.sent[3] ^ (pattern == "AAh" ? 0x24 : 0));
       },
       {3, false, 0x00, 0x00, -1, 0x24, 0x24},
       "word  3: fail: bits 2 5 read wrong at times (24h)\n"},
      {"dead",
       [](const std::string&, const SelfTestObservation&) { return std::uint8_t{0}; },
       {3, false, 0xFF, 0x00, -1, 0x00, 0xFF},
       "word  3: fail: dead; bits 0 1 2 3 4 5 6 7 stuck at 0 (FFh)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SelfTestObservation> observations;
    for (const SelfTestPattern& pattern : selfTestPatterns()) {
      SelfTestObservation o;
      o.sent = pattern.words;
      o.read = pattern.words;
      o.read[3] = c.word3Reads(pattern.name, o);
      observations.push_back(o);
    }
    const SelfTestResult result = diagnoseSelfTest(16, observations);
    const WordFinding& found = result.findings[3];
    EXPECT_EQ(found.pass, c.expected.pass);
    EXPECT_EQ(found.stuckLow, c.expected.stuckLow);
    EXPECT_EQ(found.stuckHigh, c.expected.stuckHigh);
    EXPECT_EQ(found.followsWord, c.expected.followsWord);
    EXPECT_EQ(found.wrongAtTimes, c.expected.wrongAtTimes);
    EXPECT_EQ(found.wrongBits, c.expected.wrongBits);
    const std::string text = selfTestReportText(result, SelfTestSetting{"COM1", "", "serial", ""});
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    const nlohmann::json json = nlohmann::json::parse(
        selfTestReportJson(result, SelfTestSetting{"COM1", "", "serial", ""}));
    nlohmann::json word3 = {{"word", 3},
                            {"result", "fail"},
                            {"stuck_low", c.expected.stuckLow},
                            {"stuck_high", c.expected.stuckHigh},
                            {"follows_word", nullptr},
                            {"dead", c.expected.dead()},
                            {"wrong_at_times", c.expected.wrongAtTimes},
                            {"wrong_bits", c.expected.wrongBits}};
    if (c.expected.followsWord >= 0) word3["follows_word"] = c.expected.followsWord;
    EXPECT_EQ(json["words"][3], word3);
  }
}

// A test cut short has no verdict on the words and is never a pass: a stop (Esc here; a stop
// signal and a closed window come as Esc) ends it after the pass that read it, a port that fails
// after the pass that found it. The readings of the inputs are reported only where the last scan
// read the module: not after a port error.
TEST(SelfTest, AStopOrAFailingPortEndsTheTestWithinOnePassWithoutAVerdict) {
  struct Case {
    const char* what;
    std::string keys;
    int failingAfter;
    int scans;  // run before the test ended
    SelfTestEnding ending;
    const char* result;
    const char* verdict;
    const char* error;  // the JSON report's, or nullptr for none
    bool readings;      // the JSON report has the analogue and TTL inputs
  };
  const Case cases[] = {
      {"Esc at the fifth key read", "{idle 4}{Esc}", 0, 5, SelfTestEnding::interrupted,
       "interrupted",
       "Result: INTERRUPTED (stopped after 2 of 21 patterns; no verdict on the words).\n", nullptr,
       true},
      {"the port fails in the seventh scan", "", 7, 7, SelfTestEnding::lineFault, "error",
       "Result: ERROR: COM1: /dev/ttyUSB0 stopped answering (after 3 of 21 patterns; no verdict "
       "on the words).\n",
       "COM1: /dev/ttyUSB0 stopped answering", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedModule module;
    SelfTestRun run(module, 16, c.keys, c.failingAfter);
    EXPECT_EQ(run.scan.scans(), c.scans);
    EXPECT_EQ(run.result.ending, c.ending);
    EXPECT_FALSE(run.result.pass());
    EXPECT_EQ(run.result.resultName(), c.result);
    EXPECT_TRUE(run.result.findings.empty());
    EXPECT_EQ(run.display.restored, 1);
    const SelfTestSetting setting{"COM1", "/dev/ttyUSB0", "serial", "0.1.0"};
    const std::string text = selfTestReportText(run.result, setting);
    EXPECT_TRUE(text.ends_with(c.verdict)) << text;
    EXPECT_EQ(text.find("word "), std::string::npos) << text;
    const nlohmann::json json = nlohmann::json::parse(selfTestReportJson(run.result, setting));
    EXPECT_EQ(json["result"], c.result);
    if (c.error) {
      EXPECT_EQ(json["error"], c.error);
    } else {
      EXPECT_FALSE(json.contains("error"));
    }
    EXPECT_EQ(json["words"], nlohmann::json::array());
    EXPECT_EQ(json.contains("analogue"), c.readings) << json;
    EXPECT_EQ(json.contains("ttl"), c.readings) << json;
  }
}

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
