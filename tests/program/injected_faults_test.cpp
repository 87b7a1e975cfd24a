// The program under faults of the files it writes: a trace on a full disk, past the file-size
// limit or into a pipe whose reader goes away; trace or screenshot paths that cannot be written
// at all, a FIFO that no one reads, and one file named for both.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_files.h"
#include "support/vcd_reader.h"

namespace pellamorvint {
namespace {

using testing::readFile;

struct ProgramRun {
  int exitStatus = -1;
  std::string standardOutput;
  std::string standardError;
};

std::string temporaryPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("faults-" + std::to_string(getpid()) + "-" + name))
      .string();
}

// The program with a shell fragment of arguments, no display server and no terminal, after the
// shell fragment `before` (a ulimit, say); `whileRunning` is called once it has started. Ended
// after a minute, so that a program that hangs fails the test instead of holding it.
ProgramRun runProgram(const std::string& arguments, const std::string& before = "",
                      const std::function<void()>& whileRunning = nullptr) {
  const std::string errors = temporaryPath("stderr.txt");
  const std::string command = before + " exec timeout 60 env -u DISPLAY -u WAYLAND_DISPLAY " +
                              PELLAMORVINT_PROGRAM + " " + arguments + " </dev/null 2>" + errors;
  ProgramRun run;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  if (whileRunning) whileRunning();
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    run.standardOutput.append(buffer, got);
  const int status = pclose(pipe);
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.standardError = readFile(errors);
  std::remove(errors.c_str());
  return run;
}

int lineCount(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

// RGB bytes of a PNG, empty when it cannot be read.
std::vector<png_byte> decodedPixels(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  return rgb;
}

TEST(InjectedFaults, ATraceOnAFullDiskIsReportedOnceAndTheRunGoesOnToItsEnd) {
  // Keys that change outputs, words and the delay, and enough passes for the trace to be written
  // out more than once.
  const std::string keys = "'--keys=3W5WQ1UD{idle 40}H{idle 5}'";
  const std::string traced = temporaryPath("traced.png");
  const std::string untraced = temporaryPath("untraced.png");

  const ProgramRun full =
      runProgram("--display=headless " + keys + " --trace=/dev/full --screenshot=" + traced);
  EXPECT_EQ(full.exitStatus, 1);  // the trace is not whole: not a good run
  EXPECT_EQ(full.standardOutput, "");
  EXPECT_EQ(lineCount(full.standardError), 1) << full.standardError;
  EXPECT_NE(full.standardError.find("/dev/full"), std::string::npos) << full.standardError;
  EXPECT_NE(full.standardError.find("No space left on device"), std::string::npos)
      << full.standardError;

  // Nothing else is lost: the screen at the end is the one of the same run without a trace.
  const ProgramRun plain = runProgram("--display=headless " + keys + " --screenshot=" + untraced);
  EXPECT_EQ(plain.exitStatus, 0);
  EXPECT_EQ(plain.standardError, "");
  const std::vector<png_byte> withTrace = decodedPixels(traced);
  EXPECT_EQ(withTrace.size(), 640u * 350u * 3u);
  EXPECT_TRUE(withTrace == decodedPixels(untraced));
  std::remove(traced.c_str());
  std::remove(untraced.c_str());
}

TEST(InjectedFaults, AnUnwritableTraceOrScreenshotEndsTheRunBeforeItStarts) {
  const std::string folder = std::filesystem::temp_directory_path().string();
  const std::string keptTrace = temporaryPath("kept.vcd");
  const std::string newScreenshot = temporaryPath("never.png");
  const std::string fifo = temporaryPath("unread.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string arguments;
    std::string reason;
  };
  const Case cases[] = {
      {"--trace=/no/such/folder/t.vcd", "No such file or directory"},
      {"--trace=" + folder, "Is a directory"},
      {"--screenshot=/no/such/folder/s.png", "No such file or directory"},
      {"--screenshot=" + folder, "Is a directory"},
      // The other file named is left as it was: the trace is not emptied, no screenshot is made.
      {"--trace=" + keptTrace + " --screenshot=/no/such/folder/s.png", "No such file or directory"},
      {"--screenshot=" + newScreenshot + " --trace=/no/such/folder/t.vcd",
       "No such file or directory"},
      // A FIFO that no program reads: opening it would wait for a reader.
      {"--trace=" + fifo, "no program reads this FIFO; start the reader first"},
      {"--screenshot=" + fifo, "no program reads this FIFO; start the reader first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    { std::ofstream(keptTrace) << "keep"; }
    const ProgramRun run = runProgram("--display=headless '--keys={idle 3}' " + c.arguments);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(lineCount(run.standardError), 1) << run.standardError;
    EXPECT_EQ(run.standardError.rfind("pellamorvint: cannot write the ", 0), 0u)
        << run.standardError;
    EXPECT_NE(run.standardError.find(c.reason), std::string::npos) << run.standardError;
    EXPECT_NE(run.standardError.find("--help"), std::string::npos) << run.standardError;
    EXPECT_EQ(readFile(keptTrace), "keep");
    EXPECT_FALSE(std::filesystem::exists(newScreenshot));
  }
  std::remove(keptTrace.c_str());
  std::remove(fifo.c_str());
}

TEST(InjectedFaults, OneFileNamedForTwoOutputsIsABadOption) {
  const std::string kept = temporaryPath("both.vcd");
  const std::string link = temporaryPath("both-link.png");
  std::filesystem::create_symlink(kept, link);
  for (const std::string& screenshot : {kept, link}) {
    SCOPED_TRACE(screenshot);
    { std::ofstream(kept) << "keep"; }
    const ProgramRun run = runProgram("--display=headless '--keys={idle 3}' --trace=" + kept +
                                      " --screenshot=" + screenshot);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.standardError,
              "pellamorvint: the trace file " + kept + " and the screenshot " + screenshot +
                  " are one file: give each its own (see pellamorvint --help)\n");
    EXPECT_EQ(readFile(kept), "keep");
  }
  std::remove(link.c_str());
  std::remove(kept.c_str());
}

// Outputs that fail while the run goes on: said once, in full, and the run ends at its end
// with exit status 1, as its trace or screenshot is not whole. A trace or log cut short ends on
// its last whole record, which a VCD reader or a CSV parser reads without error.
TEST(InjectedFaults, AnOutputThatFailsDuringTheRunIsSaidOnceAndEndsItWithStatusOne) {
  const std::string trace = temporaryPath("limited.vcd");
  const std::string log = temporaryPath("limited.csv");
  const std::string screenshot = temporaryPath("limited.png");
  const std::string fifo = temporaryPath("left.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The FIFO's reader takes the trace's header, then goes away.
  int reader = -1;
  const auto readHeaderAndLeave = [&] {
    pollfd readable{reader, POLLIN, 0};
    char header[64];
    EXPECT_EQ(poll(&readable, 1, 20'000), 1);
    EXPECT_GT(read(reader, header, sizeof header), 0);
    close(reader);
  };
  struct Case {
    std::string name;
    std::string before;  // shell commands before the program
    std::string arguments;
    std::string error;
    std::function<void()> whileRunning;
    std::string wholeRecordsIn;  // the file that must end on a whole record
  };
  const Case cases[] = {
      {"trace past the file-size limit", "ulimit -f 4;", "'--keys={idle 40}' --trace=" + trace,
       "pellamorvint: Cannot write the trace file " + trace +
           ": File too large (it reached the file-size limit, ulimit -f); nothing more is "
           "written to it.\n",
       nullptr, trace},
      {"log past the file-size limit", "ulimit -f 8;", "'--keys=wwww{idle 200}' --log=" + log,
       "pellamorvint: Cannot write the value log " + log +
           ": File too large (it reached the file-size limit, ulimit -f); nothing more is "
           "written to it.\n",
       nullptr, log},
      {"screenshot past the file-size limit", "ulimit -f 2;",
       "'--keys={idle 3}' --screenshot=" + screenshot,
       "pellamorvint: Cannot write the screenshot " + screenshot +
           ": File too large (it reached the file-size limit, ulimit -f); nothing more is "
           "written to it.\n",
       nullptr, ""},
      {"trace into a pipe whose reader went", "", "'--keys={idle 40}' --trace=" + fifo,
       "pellamorvint: Cannot write the trace file " + fifo +
           ": Broken pipe (the program reading it has stopped); nothing more is written to it.\n",
       readHeaderAndLeave, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // the program holds none
    ASSERT_GE(reader, 0);
    if (!c.whileRunning) close(reader);
    const ProgramRun run =
        runProgram("--display=headless " + c.arguments, c.before, c.whileRunning);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.standardError, c.error);
    if (c.wholeRecordsIn.empty()) continue;
    const std::string text = readFile(c.wholeRecordsIn);
    ASSERT_FALSE(text.empty());
    if (c.wholeRecordsIn == trace) {
      EXPECT_EQ(text.back(), '\n');
      const testing::VcdTrace vcd = testing::readVcd(text);
      EXPECT_EQ(vcd.problems, std::vector<std::string>{});
      // Whole instants: the last one holds every wire of its access.
      ASSERT_FALSE(vcd.instants.empty());
      std::vector<std::string> wires;
      for (const testing::VcdChange& change : vcd.instants.back().changes)
        wires.push_back(change.reference);
      const std::vector<std::vector<std::string>> accesses = {
          {"TXD"}, {"RTS", "DTR"}, {"DCD", "DSR", "CTS"}};
      EXPECT_NE(std::find(accesses.begin(), accesses.end(), wires), accesses.end())
          << vcd.instants.back();
    } else {
      const std::vector<std::string> rows = testing::readCrlfLines(c.wholeRecordsIn);
      ASSERT_GT(rows.size(), 1u);
      for (const std::string& row : rows) EXPECT_EQ(std::count(row.begin(), row.end(), ','), 37);
    }
  }
  for (const std::string& path : {trace, log, screenshot, fifo}) std::remove(path.c_str());
}

}  // namespace
}  // namespace pellamorvint
