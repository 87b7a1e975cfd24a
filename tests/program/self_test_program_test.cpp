// --self-test run as the program: the exit status by the verdict, the report on standard output
// and in the JSON file, and the options it refuses.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "program/program_runner.h"
#include "support/test_files.h"

namespace pellamorvint {
namespace {

TEST(SelfTestProgram, ExitsByTheVerdictAndWritesTheReport) {
  struct Case {
    std::string arguments;
    int exitStatus;
    const char* verdict;    // in the text on standard output
    const char* reportHas;  // in the JSON report
    bool builtIn = true;    // the back-end it needs is in this build
  };
  const std::string report = ::testing::TempDir() + "self_test_report.json";
  const Case cases[] = {
      {"--self-test --report=" + report, 0, "Result: PASS (16 of 16 words pass).",
       "\"backend\": \"simulated module\""},
      {"--self-test=4 --report " + report, 0, "Result: PASS (4 of 4 words pass).", "\"word\": 3,"},
      {"--self-test 2 --report=" + report, 0, "Result: PASS (2 of 2 words pass).", "\"word\": 1,"},
      {"--self-test --bitbang --report=" + report, 0, "Result: PASS (16 of 16 words pass).",
       "\"result\": \"pass\"", PELLAMORVINT_WITH_BITBANG},
      // A port that cannot be used is no module that fails: the port is the error.
      {"--self-test --com1=/dev/null --report=" + report, 1,
       "Result: ERROR: COM1: cannot open /dev/null: it is not a serial port",
       "\"result\": \"error\",\n  \"error\": \"COM1: cannot open /dev/null: it is not a serial "
       "port",
       PELLAMORVINT_WITH_SERIAL},
  };
  for (const Case& c : cases) {
    if (!c.builtIn) continue;
    std::remove(report.c_str());
    const testing::ProgramRun run = testing::runProgram(c.arguments);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << c.arguments << "\n" << run.standardError;
    EXPECT_NE(run.standardOutput.find(c.verdict), std::string::npos) << run.standardOutput;
    EXPECT_NE(testing::readFile(report).find(c.reportHas), std::string::npos) << c.arguments;
  }
  for (const char* bad : {"--self-test=", "--self-test=0", "--self-test=17", "--self-test=x",
                          "--self-test 17", "--report=r.json", "--self-test '--keys=w'"}) {
    EXPECT_EQ(testing::runProgram(bad).exitStatus, 2) << bad;
  }
}

// A device that cannot be opened ends the test at once with the port's error: the report says
// it, and nothing says that the port is tried again, as a monitoring run would; the JSON report
// has no readings of the inputs, which no module gave.
TEST(SelfTestProgram, ADeviceThatCannotBeOpenedIsAnErrorWithoutReadings) {
#if !PELLAMORVINT_WITH_SERIAL
  GTEST_SKIP() << "the serial line back-end is not built in";
#endif
  const std::string report = ::testing::TempDir() + "self_test_no_device.json";
  std::remove(report.c_str());
  const std::string device = ::testing::TempDir() + "no-such-ttyUSB9";
  const testing::ProgramRun run =
      testing::runProgram("--self-test=2 --com1=" + device + " --report=" + report);
  EXPECT_EQ(run.exitStatus, 1) << run.standardError;
  EXPECT_NE(run.standardOutput.find("Result: ERROR: COM1: cannot open " + device +
                                    ": No such file or directory."),
            std::string::npos)
      << run.standardOutput;
  EXPECT_EQ(run.standardError.find("again"), std::string::npos) << run.standardError;
  const std::string json = testing::readFile(report);
  EXPECT_NE(json.find("\"result\": \"error\""), std::string::npos) << json;
  EXPECT_EQ(json.find("\"analogue\""), std::string::npos) << json;
  EXPECT_EQ(json.find("\"ttl\""), std::string::npos) << json;
}

// A stop signal ends the test within a pass: no verdict, and never a pass.
TEST(SelfTestProgram, AStopSignalInterruptsTheTest) {
  const std::string report = ::testing::TempDir() + "self_test_interrupted.json";
  for (const char* signal : {"TERM", "INT", "HUP"}) {
    SCOPED_TRACE(signal);
    std::remove(report.c_str());
    const testing::ProgramRun run =
        testing::runProgram("--self-test --report=" + report, "",
                            std::string("timeout --preserve-status -s ") + signal + " 0.3");
    EXPECT_EQ(run.exitStatus, 1) << run.standardError;
    EXPECT_NE(run.standardOutput.find("Result: INTERRUPTED (stopped after "), std::string::npos)
        << run.standardOutput;
    EXPECT_EQ(run.standardOutput.find("PASS"), std::string::npos) << run.standardOutput;
    EXPECT_NE(testing::readFile(report).find("\"result\": \"interrupted\""), std::string::npos);
  }
}

}  // namespace
}  // namespace pellamorvint
