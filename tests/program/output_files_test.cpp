// The files of a run as the program leaves them: untouched by a run that never started, "-" as
// standard output, whole records after a fatal signal or SIGKILL, and file names shown with
// their control characters escaped.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program/program_runner.h"
#include "support/line_trace_reading.h"
#include "support/test_files.h"
#include "support/vcd_reader.h"

namespace pellamorvint {
namespace {

using testing::readFile;

class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::path(::testing::TempDir()) /
              ("output-files-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  std::filesystem::path folder_;
};

// The rows of a CSV file, each split at its commas (no value of the log is quoted); a row that
// does not end in CRLF fails the test.
std::vector<std::vector<std::string>> csvRows(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : testing::readCrlfLines(path)) {
    std::vector<std::string> fields;
    std::stringstream row(line);
    for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    rows.push_back(fields);
  }
  return rows;
}

// A log that a CSV reader takes without error: the header, then whole rows of as many fields.
void expectWholeLog(const std::string& path) {
  const std::vector<std::vector<std::string>> rows = csvRows(path);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front().front(), "time_s");
  for (const std::vector<std::string>& row : rows) EXPECT_EQ(row.size(), rows.front().size());
}

// "Started" means that the display is up. A run that ends before (no screen can be shown, the
// terminal display without a terminal, a bad option) leaves an existing file exactly as it
// was, and no file that it would have made.
TEST_F(OutputFiles, ARunThatNeverStartsLeavesItsFilesAsTheyWere) {
  const std::string earlier = [] {
    std::string lines;
    for (int i = 1; i <= 1000; ++i) lines += std::to_string(i) + "\n";
    return lines;
  }();
  struct Case {
    const char* name;
    std::string arguments;
    int exitStatus;
  };
  const Case cases[] = {
    {"no screen can be shown", "", 1},
#if PELLAMORVINT_WITH_TERMINAL
    {"the terminal without a terminal", "--display=terminal", 1},
#endif
    {"a bad option", "--display=headless --nonsense", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"imp.csv", "imp.vcd"}) std::ofstream(path(name)) << earlier;
    std::filesystem::remove(path("new.png"));
    const testing::ProgramRun run =
        testing::runProgram(c.arguments + " --log=" + path("imp.csv") +
                            " --trace=" + path("imp.vcd") + " --screenshot=" + path("new.png"));
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.standardError;
    EXPECT_EQ(readFile(path("imp.csv")), earlier);
    EXPECT_EQ(readFile(path("imp.vcd")), earlier);
    EXPECT_FALSE(std::filesystem::exists(path("new.png")));
  }
}

// "-" is standard output for each output file, as for other Unix tools; standard output carries
// one thing of a run. The self-test's text report gives way to its JSON. A device that keeps
// nothing, as /dev/null, takes any number of outputs.
TEST_F(OutputFiles, StandardOutputCarriesOneOutput) {
  struct Case {
    const char* name;
    std::string arguments;
    int exitStatus;
    std::string outputStart;  // of standard output
    std::string errorHas;     // in standard error
  };
  const std::string run = "--display=headless '--keys={idle 2}' ";
  const Case cases[] = {
    {"the log", run + "--log=-", 0, "time_s,port,words,qw0", ""},
    {"the trace", run + "--trace=-", 0, "$comment Pellamorvint line trace.", ""},
    {"the report", "--self-test=2 --report=-", 0, "{\n  \"result\": \"pass\"",
     "Result: PASS (2 of 2 words pass)."},
    {"two outputs", run + "--log=- --trace=-", 2, "",
     "pellamorvint: --trace=- and --log=- would both write standard output: give one of them "
     "a file (see pellamorvint --help)\n"},
#if PELLAMORVINT_WITH_TERMINAL
    {"an output and the terminal", "--display=terminal --log=-", 2, "",
     "--log=- and --display=terminal would both write standard output"},
#endif
    {"an output and the control interface", run + "--log=- --control=stdio", 2, "",
     "--log=- and --control=stdio would both write standard output"},
    {"outputs into /dev/null", run + "--log=/dev/null --trace=/dev/null --screenshot=/dev/null", 0,
     "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::ProgramRun ran = testing::runProgram(c.arguments);
    EXPECT_EQ(ran.exitStatus, c.exitStatus) << ran.standardError;
    EXPECT_EQ(ran.standardOutput.substr(0, c.outputStart.size()), c.outputStart);
    if (c.outputStart.empty()) {
      EXPECT_EQ(ran.standardOutput, "");
    }
    if (c.errorHas.empty()) {
      EXPECT_EQ(ran.standardError, "");
    } else {
      EXPECT_NE(ran.standardError.find(c.errorHas), std::string::npos) << ran.standardError;
    }
    EXPECT_FALSE(std::filesystem::exists("-"));
  }
}

// Starts a headless run on one word with a trace and a log, ends it by the signal after about
// `micros`, and leaves both files behind.
void runAndSignal(int signal, const std::string& trace, const std::string& log, int micros) {
  const pid_t child = fork();
  if (child == 0) {
    std::freopen("/dev/null", "r", stdin);
    std::freopen("/dev/null", "w", stderr);
    execl(PELLAMORVINT_PROGRAM, PELLAMORVINT_PROGRAM, "--display=headless", "--keys={idle 100000}",
          ("--trace=" + trace).c_str(), ("--log=" + log).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  usleep(static_cast<useconds_t>(micros));
  kill(child, signal);
  int status = 0;
  waitpid(child, &status, 0);
}

// RTS pulses in the trace: two a pass over one word.
int strobesIn(const testing::VcdTrace& trace) {
  return testing::replayScans(trace).strobes;
}

// A fatal signal's handler writes out every whole record still buffered: the trace holds every
// pass that the log holds and the one under way, and the log's last row came just before the
// signal. SIGKILL cannot be caught: the files hold whole records up to their last write-out,
// which came at most 100 ms before it.
TEST_F(OutputFiles, AFatalSignalLosesNothingAndSigkillLeavesWholeRecords) {
  for (const int signal : {SIGQUIT, SIGSEGV, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    const std::string trace = path("signalled.vcd");
    const std::string log = path("signalled.csv");
    runAndSignal(signal, trace, log, 700'000);
    const std::string text = readFile(trace);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const testing::VcdTrace vcd = testing::readVcd(text);
    testing::expectReadableLineTrace(vcd);
    expectWholeLog(log);
    const std::vector<std::string> rows = testing::readCrlfLines(log);
    const int passes = static_cast<int>(rows.size()) - 1;
    EXPECT_GT(passes, 5) << "the files grew while the run went on";
    // One pass lasts some 12 ms. After a fatal signal the pass under way has one strobe or two
    // in the trace; after SIGKILL both files lose at most their last 100 ms, some 8 passes.
    const int strobes = strobesIn(vcd);
    if (signal != SIGKILL) {
      EXPECT_GE(strobes, 2 * passes);
      EXPECT_LE(strobes, 2 * passes + 2);
    } else {
      EXPECT_GE(strobes, 2 * (passes - 10));
    }
  }
}

// A name with a line end or an escape sequence in it is shown with those escaped, in the error
// that refuses it and in the message of a write that failed.
TEST_F(OutputFiles, FileNamesAreShownWithTheirControlCharactersEscaped) {
  const testing::ProgramRun refused =
      testing::runProgram("--display=headless '--log=" + path("no\nsuch/\x1B[31mv.csv") + "'");
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_EQ(refused.standardError, "pellamorvint: cannot write the value log " +
                                       path("no\\x0Asuch/\\x1B[31mv.csv") +
                                       ": No such file or directory (see pellamorvint --help)\n");

  const testing::ProgramRun failed = testing::runProgram(
      "--display=headless '--keys={idle 100}' '--log=" + path("red\x1B[31m.csv") + "'", "",
      "sh -c 'ulimit -f 2; exec \"$@\"' --");
  EXPECT_EQ(failed.exitStatus, 1);
  EXPECT_EQ(failed.standardError,
            "pellamorvint: Cannot write the value log " + path("red\\x1B[31m.csv") +
                ": File too large (it reached the file-size limit, ulimit -f); nothing more is "
                "written to it.\n");
  expectWholeLog(path("red\x1B[31m.csv"));
}

#if PELLAMORVINT_WITH_SERIAL
// A device name is shown escaped as well: in the self-test's report, in the port's message and in
// --list-ports.
TEST_F(OutputFiles, DeviceNamesAreShownWithTheirControlCharactersEscaped) {
  const std::string device = "/nonexistent/x\ny\x1B[2J";
  const std::string shown = "/nonexistent/x\\x0Ay\\x1B[2J";
  // The other ports named too, so that none of this machine's is looked for.
  const std::string others = " --com2=/dev/null --com3=/dev/null --com4=/dev/null";
  for (const std::string& arguments :
       {"--self-test=1 '--com1=" + device + "'", "--list-ports '--com1=" + device + "'" + others}) {
    const testing::ProgramRun run = testing::runProgram(arguments);
    const std::string everything = run.standardOutput + run.standardError;
    EXPECT_EQ(everything.find("x\ny"), std::string::npos) << everything;
    EXPECT_NE(everything.find(shown), std::string::npos) << everything;
  }
}
#endif

}  // namespace
}  // namespace pellamorvint
