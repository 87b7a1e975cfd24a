// --log run as the program: a row for each pass that changed a value, and the exit status of a
// log that cannot be written.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/program_runner.h"
#include "support/test_files.h"

namespace pellamorvint {
namespace {

TEST(ValueLogProgram, AScriptedRunLogsEveryPassThatChangedAndAFailedLogExitsOne) {
  const std::string path = ::testing::TempDir() + "value_log_program.csv";
  // Four passes on the simulated module, whose analogue input rises by one each pass.
  const testing::ProgramRun run =
      testing::runProgram("--display=headless '--keys=ww{idle 2}' --log=" + path);
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  const std::vector<std::string> lines = testing::readCrlfLines(path);
  ASSERT_EQ(lines.size(), 5u);
  // The last pass: three words, nothing sent, what the previous pass sent read back; the
  // analogue input at 3 counts (.050 V is what the screen shows for 3).
  EXPECT_NE(lines[4].find(",COM1,3,0,0,0" + std::string(13, ',') + ",0,0,0" + std::string(13, ',') +
                          ",3,.050,0"),
            std::string::npos)
      << lines[4];

  EXPECT_EQ(testing::runProgram("--display=headless '--keys={idle 2}' --log=/dev/full").exitStatus,
            1);
  EXPECT_EQ(testing::runProgram("--display=headless --log=/nonexistent-folder/v.csv").exitStatus,
            2);
}

}  // namespace
}  // namespace pellamorvint
