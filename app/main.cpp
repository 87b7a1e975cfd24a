// Pellamorvint: test and monitor program for a process-control I/O module on a PC serial port.
// main() only reads the command line, picks the back-ends and runs the main cycle.

#include <unistd.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/back_ends.h"
#include "app/command_line.h"
#include "app/fatal_report.h"
#include "app/fatal_signals.h"
#include "app/key_script.h"
#include "app/main_cycle.h"
#include "app/message_log.h"
#include "app/steady_clock_pacer.h"
#include "app/stop_signals.h"
#include "iolink/line_trace.h"
#include "iolink/output_file.h"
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
  return text;
}

// The files that the run writes, opened before anything starts so that one that cannot be
// written is a bad option. Opening changes nothing yet: a file is emptied by its first write,
// and one that the opening made is removed again if the run ends before writing it.
struct OutputFiles {
  std::optional<OutputFile> screenshot;
  std::optional<TraceFile> trace;
};

// Empty when every file named can be written; else the line that says which one cannot.
std::string openOutputFiles(const Options& options, OutputFiles& files) {
  std::string problem;
  if (options.screenshotPath) {
    files.screenshot = OutputFile::open(*options.screenshotPath, "screenshot", problem);
    if (!files.screenshot) return problem;
  }
  if (options.tracePath) {
    files.trace = TraceFile::open(*options.tracePath, problem);
    if (!files.trace) return problem;
  }
  return {};
}

// One file named for two outputs would get both of them interleaved, neither readable. The
// open files are compared, so that two spellings of one path (a link, "./x", /dev/stdout and
// /dev/fd/1) are found as well.
std::string checkDistinctOutputs(const OutputFiles& files) {
  if (files.screenshot && files.trace && files.screenshot->sameFileAs(files.trace->file())) {
    return "the trace file " + files.trace->file().path() + " and the screenshot " +
           files.screenshot->path() + " are one file: give each its own";
  }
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

int run(const Options& options, OutputFiles files) {
  // Every message of the run, also the last ones (the final write of the trace, the screenshot)
  // that come after the screen is given back: repeated on standard error at the end.
  MessageLog messages;
  if (files.screenshot) files.screenshot->reportFailuresTo(messages.sink());
  DisplayBackEnd chosen(options, std::move(files.screenshot));
  Display* shown = &chosen.display();
  messages.showOn(*shown);
  SteadyClockPacer pacer(*shown);
  // The lines' messages (a port that cannot be opened, a trace that cannot be written) go to
  // the message line.
  LineBackEnd lines(options, std::move(files.trace), messages.sink(), pacer);
  // A fatal signal rests the lines and gives the terminal back before it ends the program.
  const RestoredOnFatalSignal linesRestored(lines);
  const RestoredOnFatalSignal displayRestored(chosen);
  ScriptedKeyboard scripted(options.keys.value_or(KeyScript{}), chosen.keyboard());
  StopOnCloseKeyboard untilClosed(scripted, chosen.keyboard());
  StopOnSignalKeyboard keys(untilClosed);
  ScreenDevice screen(*shown);
  ControllerState state;
  installStopSignals();
  std::optional<IllegalFunctionCall> failure;
  try {
    MainCycle(state, Devices{screen, keys, lines.scan(), pacer});
  } catch (const IllegalFunctionCall& caught) {
    // Give the display back first, so that the report stays readable in a terminal.
    screen.restoreStartMode();
    failure = caught;
  }
  // Leave the module's lines at rest: break off, DTR and RTS off, port closed. Then the rest of
  // the trace; its last write can fail too, and that must be said like any other failure.
  lines.release();
  const bool outputsWhole = lines.finishTrace() && !chosen.screenshotFailed();
  if (chosen.showsAScreen()) messages.repeatOn(std::cerr);
  const std::string lost = shown->lostProblem();
  if (!lost.empty()) std::cerr << "pellamorvint: " << lost << '\n';
  if (failure) {
    if (const std::string problem = shown->startProblem(); !problem.empty()) {
      std::cerr << "pellamorvint: " << problem << '\n';
    }
    return reportFatalError(*failure);
  }
  // A lost display, or a trace or screenshot that is not whole, must not pass for a good run.
  return outputsWhole && lost.empty() ? 0 : exitFailure;
}

}  // namespace
}  // namespace pellamorvint

int main(int argc, char** argv) {
  using namespace pellamorvint;
  // A write to a pipe whose reader has gone, or past the file-size limit, fails and says why,
  // instead of ending the program without a word.
  ignoreWriteSignals();
  installFatalSignals();
  // Everything on the command line is checked before anything is shown or any port touched.
  const CommandLine commandLine = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!commandLine.error.empty()) return badOption(commandLine.error);
  const Options& options = commandLine.options;
  if (options.help) return std::cout << helpText(), 0;
  if (options.version) return std::cout << versionText(), 0;
  if (std::string leftOut = backEndLeftOut(options); !leftOut.empty()) return badOption(leftOut);
  if (options.listPorts) return listPorts(std::cout, options), 0;
  OutputFiles files;
  if (std::string problem = openOutputFiles(options, files); !problem.empty())
    return badOption(problem);
  if (std::string problem = checkDistinctOutputs(files); !problem.empty())
    return badOption(problem);
  return run(options, std::move(files));
}
