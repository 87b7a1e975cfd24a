// --trace run as the program: the whole trace of a headless run.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "program/program_runner.h"
#include "support/line_trace_reading.h"
#include "support/test_files.h"
#include "support/vcd_reader.h"

namespace pellamorvint {
namespace {

using testing::readFile;
using testing::readVcd;
using testing::VcdTrace;

TEST(LineTraceProgram, AHeadlessRunTracesEveryAccessOfEveryPass) {
  const std::string path = ::testing::TempDir() + "line_trace_program.vcd";
  std::remove(path.c_str());
  const testing::ProgramRun run =
      testing::runProgram("--display=headless '--keys={idle 2}' --trace=" + path);
  EXPECT_EQ(run.exitStatus, 0);
  const std::string text = readFile(path);
  testing::expectWholeOneWordPasses(text);
  const VcdTrace vcd = readVcd(text);
  EXPECT_EQ(vcd.instants.size(), 1 + 2 * testing::accessesPerOneWordPass);  // two passes
  EXPECT_EQ(testing::replayScans(vcd).strobes, 2 * 2);
}

}  // namespace
}  // namespace pellamorvint
