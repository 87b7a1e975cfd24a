// The program under faults of the files it writes: a trace on a full disk, and trace or
// screenshot paths that cannot be written at all.

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_files.h"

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

// The program with a shell fragment of arguments, no display server and no terminal.
ProgramRun runProgram(const std::string& arguments) {
  const std::string errors = temporaryPath("stderr.txt");
  const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") +
                              PELLAMORVINT_PROGRAM + " " + arguments + " </dev/null 2>" + errors;
  ProgramRun run;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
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

TEST(InjectedFaults, ATraceOnAFullDiskIsReportedOnceAndTheRunEndsAsUsual) {
  // Keys that change outputs, words and the delay, and enough passes for the trace to be written
  // out more than once.
  const std::string keys = "'--keys=3W5WQ1UD{idle 40}H{idle 5}'";
  const std::string traced = temporaryPath("traced.png");
  const std::string untraced = temporaryPath("untraced.png");

  const ProgramRun full =
      runProgram("--display=headless " + keys + " --trace=/dev/full --screenshot=" + traced);
  EXPECT_EQ(full.exitStatus, 0);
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
}

}  // namespace
}  // namespace pellamorvint
