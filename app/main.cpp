// Pellamorvint: test and monitor program for a process-control I/O module on a PC serial port.
// main() only reads the command line, picks the back-ends and runs the main cycle.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/back_ends.h"
#include "app/command_line.h"
#include "app/fatal_report.h"
#include "app/key_script.h"
#include "app/main_cycle.h"
#include "app/message_log.h"
#include "app/self_test.h"
#include "app/steady_clock_pacer.h"
#include "app/stop_signals.h"
#include "app/value_log.h"
#include "iolink/line_trace.h"
#include "screen/illegal_function_call.h"
#include "screen/screen_device.h"

namespace pellamorvint {
namespace {

constexpr int exitBadOption = 2;
constexpr int exitFailure = 1;

int badOption(const std::string& message) {
  std::cerr << "pellamorvint: " << message << " (see pellamorvint --help)\n";
  return exitBadOption;
}

// The back-end lists come from the build (cmake/back_ends.cmake): what was linked in is named.
std::string versionText() {
  std::string text = std::string("pellamorvint ") + PELLAMORVINT_VERSION + " (" +
                     PELLAMORVINT_BUILD_TYPE + " build)\n";
  const auto listed = [](const char* names) {
    return *names ? std::string(names) : std::string("none");
  };
  text += "display back-ends: " + listed(PELLAMORVINT_DISPLAY_BACK_ENDS) + "\n";
  text += "line back-ends: " + listed(PELLAMORVINT_LINE_BACK_ENDS) + "\n";
  if (*PELLAMORVINT_OTHER_BACK_ENDS)
    text += std::string("other back-ends: ") + PELLAMORVINT_OTHER_BACK_ENDS + "\n";
  text +=
      "Copyright (c) 2026 Pellamorvint developers\n"
      "License: MIT; there is NO WARRANTY, to the extent permitted by law.\n"
      "Glyphs: the EGA 8 x 14 font of Debian's fonts-pc, (c) 2015-2016 VileR, CC BY-SA 4.0.\n";
  return text;
}

// A file named on the command line must be writable before anything starts. A file that did
// not exist is removed again, so a run that ends early leaves nothing behind.
std::string checkWritable(const std::string& path, const char* what) {
  const bool existed = std::ifstream(path).good();
  std::ofstream probe(path, std::ios::app);
  if (!probe)
    return std::string("cannot write the ") + what + " " + path + ": " + std::strerror(errno);
  probe.close();
  if (!existed) std::remove(path.c_str());
  return {};
}

int reportFatalError(const IllegalFunctionCall& failure) {
  std::cout << fatalReportText(failure.where()) << std::flush;
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    std::cout << hitAnyKeyPrompt << std::flush;
    waitForOneKeyAtTheConsole();
    std::cout << afterKeyLineEnd << std::flush;
  }
  return exitFailure;
}

// Where the self-test ran, for its reports: the COM port and what drives it, as the screen names
// the line back-end ("simulated module", "COM1 on /dev/ttyUSB0 by bit-bang").
SelfTestSetting selfTestSetting(const Options& options, const std::string& lineName) {
  SelfTestSetting setting;
  setting.port = "COM1";
  setting.version = PELLAMORVINT_VERSION;
  const bool bitbang = options.bitbang || lineName.find("bit-bang") != std::string::npos;
  if (!options.serial) {
    setting.backEnd =
        bitbang ? "simulated module behind a chip model, by bit-bang" : "simulated module";
    return setting;
  }
  setting.backEnd = lineName.find("by bit-bang") != std::string::npos ? "bit-bang" : "serial";
  const std::string on = setting.port + " on ";
  if (lineName.rfind(on, 0) == 0) {
    setting.device = lineName.substr(on.size(), lineName.find(" by bit-bang") - on.size());
  }
  return setting;
}

// The self-test's report on standard output, and as JSON where asked for; false when the JSON
// could not be written whole.
bool reportSelfTest(const SelfTestResult& result, const SelfTestSetting& setting,
                    const Options& options) {
  std::cout << selfTestReportText(result, setting) << std::flush;
  if (!options.reportPath) return true;
  std::ofstream report(*options.reportPath, std::ios::binary | std::ios::trunc);
  report << selfTestReportJson(result, setting);
  report.close();
  if (report) return true;
  std::cerr << "pellamorvint: cannot write the report " << *options.reportPath << ": "
            << std::strerror(errno) << '\n';
  return false;
}

int run(const Options& options, std::optional<TraceFile> traceFile,
        std::unique_ptr<ValueLog> valueLog) {
  // The self-test shows no screen unless one was asked for.
  Options displayOptions = options;
  if (options.selfTestWords && !options.displayGiven) {
    displayOptions.display = DisplayChoice::headless;
  }
  DisplayBackEnd chosen(displayOptions);
  Display* shown = &chosen.display();
  SteadyClockPacer pacer(*shown);
  // The lines' messages (a port that cannot be opened, a trace that cannot be written) go to
  // the message line, and through the log to standard error, in full, once the screen is gone.
  // The trace is written out when the lines go at the end of the run, after the screen is
  // given back.
  MessageLog messages(std::cerr, chosen.showsAScreen());
  const auto showMessage = [shown, &messages](const std::string& message) {
    messages.record(message);
    shown->showMessage(message);
  };
  LineBackEnd lines(
      options, std::move(traceFile), showMessage, [shown] { shown->duringLongWait(); }, pacer);
  // The screen says what the lines reach, so that simulated values are not taken for real ones.
  std::string lineName;
  lines.followName([shown, &lineName](const std::string& name) {
    lineName = name;
    shown->nameLineBackEnd(name);
  });
  if (valueLog) valueLog->startRun(showMessage);
  // A headless run without a key script ends only by a signal: say so, or it looks hung.
  if (displayOptions.display == DisplayChoice::headless && !options.keys &&
      !options.selfTestWords) {
    std::cerr << "pellamorvint: running headless without --keys until a signal stops it "
                 "(Ctrl-C, or kill "
              << getpid() << ")\n";
  }
  ScriptedKeyboard scripted(options.keys.value_or(KeyScript{}), chosen.keyboard());
  StopOnCloseKeyboard untilClosed(scripted, chosen.keyboard());
  StopOnSignalKeyboard keys(untilClosed);
  ScreenDevice screen(*shown);
  ControllerState state;
  installStopSignals();
  const Devices devices{screen, keys, lines.scan(), pacer, valueLog.get()};
  int status = 0;
  try {
    if (options.selfTestWords) {
      const SelfTestResult result = RunSelfTest(*options.selfTestWords, state, devices);
      messages.screenGivenBack();
      lines.release();
      const bool reported = reportSelfTest(result, selfTestSetting(options, lineName), options);
      status = result.pass() && reported ? 0 : exitFailure;
    } else {
      MainCycle(state, devices);
      messages.screenGivenBack();
      // Leave the module's lines at rest: break off, DTR and RTS off, port closed.
      lines.release();
    }
  } catch (const IllegalFunctionCall& failure) {
    // Give the display back first, so that the report stays readable in a terminal.
    screen.restoreStartMode();
    messages.screenGivenBack();
    if (const std::string problem = shown->startProblem(); !problem.empty()) {
      std::cerr << "pellamorvint: " << problem << '\n';
    }
    return reportFatalError(failure);
  }
  if (const std::string problem = chosen.screenshotError(); !problem.empty()) {
    std::cerr << "pellamorvint: " << problem << '\n';
    status = exitFailure;
  }
  // A log that could not be written to its end must not pass for a whole one.
  if (valueLog) {
    valueLog->finish();
    if (!valueLog->complete()) status = exitFailure;
  }
  return status;
}

}  // namespace
}  // namespace pellamorvint

int main(int argc, char** argv) {
  using namespace pellamorvint;
  // Everything on the command line is checked before anything is shown or any port touched.
  const CommandLine commandLine = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!commandLine.error.empty()) return badOption(commandLine.error);
  const Options& options = commandLine.options;
  if (options.help) return std::cout << helpText(), 0;
  if (options.version) return std::cout << versionText(), 0;
  if (std::string problem = backEndProblem(options); !problem.empty()) return badOption(problem);
  if (options.listPorts) return listPorts(std::cout, options), 0;
  if (options.screenshotPath) {
    if (std::string problem = checkWritable(*options.screenshotPath, "screenshot");
        !problem.empty()) {
      return badOption(problem);
    }
  }
  if (options.reportPath) {
    if (std::string problem = checkWritable(*options.reportPath, "report"); !problem.empty()) {
      return badOption(problem);
    }
  }
  std::optional<TraceFile> traceFile;
  if (options.tracePath) {
    std::string problem;
    traceFile = TraceFile::open(*options.tracePath, problem);
    if (!traceFile) return badOption(problem);
  }
  std::unique_ptr<ValueLog> valueLog;
  if (options.logPath) {
    std::string problem;
    valueLog = ValueLog::open(*options.logPath, problem);
    if (!valueLog) return badOption(problem);
  }
  return run(options, std::move(traceFile), std::move(valueLog));
}
