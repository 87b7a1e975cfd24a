// Pellamorvint: test and monitor program for a process-control I/O module on a PC serial port.
// main() only reads the command line into the run plan, picks the back-ends and runs the main
// cycle.

#include <unistd.h>

#include <chrono>
#include <deque>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/back_ends.h"
#include "app/checked_output.h"
#include "app/command_line.h"
#include "app/console_key.h"
#include "app/fatal_report.h"
#include "app/run_planner.h"
#include "control/control_hub.h"
#include "control/screen_endpoint.h"
#include "iolink/line_back_end.h"
#include "model/illegal_function_call.h"
#include "output/output_file.h"
#include "output/record_file.h"
#include "run/fatal_signals.h"
#include "run/key_script.h"
#include "run/main_cycle.h"
#include "run/message_log.h"
#include "run/run_outputs.h"
#include "run/run_plan.h"
#include "run/self_test.h"
#include "run/steady_clock_pacer.h"
#include "run/stop_signals.h"
#include "screen/screen_device.h"

namespace pellamorvint {
namespace {

constexpr int exitBadOption = 2;
// How long a client of an endpoint may wait for an answer that a long wait holds up (a Modbus
// read during a pass delay of a second): the pacer then sleeps no longer than this at a time.
constexpr std::chrono::milliseconds endpointAnswerInterval{5};
constexpr int exitFailure = 1;

// Everything the program writes on standard output goes through here, so that a write that
// fails is found (at the latest when the output is closed) and said.
CheckedOutput& standardOutput() {
  static CheckedOutput output(stdout);
  return output;
}

int badOption(const std::string& message) {
  std::cerr << "pellamorvint: " << message << " (see pellamorvint --help)\n";
  return exitBadOption;
}

// The back-end lists come from the build (cmake/back_ends.cmake): what was linked in is named,
// and before it the display modules, as installed or not.
std::string versionText() {
  std::string text = std::string("pellamorvint ") + PELLAMORVINT_VERSION + " (" +
                     PELLAMORVINT_BUILD_TYPE + " build)\n";
  const auto listed = [](const std::string& names) { return names.empty() ? "none" : names; };
  const std::string modules = displayModulesListed();
  const std::string linked = PELLAMORVINT_DISPLAY_BACK_ENDS;
  text += "display back-ends: " +
          listed(modules + (modules.empty() || linked.empty() ? "" : ", ") + linked) + "\n";
  text += "line back-ends: " + listed(PELLAMORVINT_LINE_BACK_ENDS) + "\n";
  if (*PELLAMORVINT_OTHER_BACK_ENDS)
    text += std::string("other back-ends: ") + PELLAMORVINT_OTHER_BACK_ENDS + "\n";
  text +=
      "Copyright (c) 2026 Pellamorvint developers\n"
      "License: MIT; there is NO WARRANTY, to the extent permitted by law.\n"
      "Glyphs: the EGA 8 x 14 font of Debian's fonts-pc, (c) 2015-2016 VileR, CC BY-SA 4.0.\n";
  return text;
}

// The files that the run writes, opened before anything starts so that one that cannot be
// written is a bad option. Opening changes nothing yet: a file is emptied once the run has
// started, and one that the opening made is removed again if the run ends before that.
struct OutputFiles {
  std::optional<OutputFile> screenshot;
  std::unique_ptr<RecordFile> trace;
  std::unique_ptr<RecordFile> log;
  std::optional<OutputFile> report;
};

// The log's rows, some 100 bytes a pass, need less room than the trace's instants.
constexpr std::size_t logCapacityBytes = 64 * 1024;

std::unique_ptr<RecordFile> openRecordFile(const std::string& path, const char* what,
                                           std::size_t capacityBytes, std::string& problem) {
  std::optional<OutputFile> file = OutputFile::open(path, what, problem);
  if (!file) return nullptr;
  return std::make_unique<RecordFile>(
      std::move(*file), [] { return std::chrono::steady_clock::now(); }, capacityBytes);
}

// Empty when every file named can be written; else the line that says which one cannot.
std::string openOutputFiles(const RunPlan& plan, OutputFiles& files) {
  std::string problem;
  if (plan.screenshotPath) {
    files.screenshot = OutputFile::open(*plan.screenshotPath, "screenshot", problem);
    if (!files.screenshot) return problem;
  }
  if (plan.tracePath) {
    files.trace =
        openRecordFile(*plan.tracePath, "trace file", RecordFile::defaultCapacityBytes, problem);
    if (!files.trace) return problem;
  }
  if (plan.logPath) {
    files.log = openRecordFile(*plan.logPath, "value log", logCapacityBytes, problem);
    if (!files.log) return problem;
  }
  if (plan.reportPath) {
    files.report = OutputFile::open(*plan.reportPath, "report", problem);
    if (!files.report) return problem;
  }
  return {};
}

// One file named for two outputs would get both of them interleaved, neither readable. The
// open files are compared, so that two spellings of one path (a link, "./x", /dev/stdout and
// /dev/fd/1) are found as well. A file, a FIFO and a terminal would mix them; a device that
// keeps nothing, as /dev/null, takes any number of outputs.
std::string checkDistinctOutputs(const OutputFiles& files) {
  std::vector<const OutputFile*> opened;
  if (files.trace) opened.push_back(&files.trace->file());
  if (files.screenshot) opened.push_back(&*files.screenshot);
  if (files.log) opened.push_back(&files.log->file());
  if (files.report) opened.push_back(&*files.report);
  for (std::size_t i = 0; i < opened.size(); ++i) {
    for (std::size_t j = i + 1; j < opened.size(); ++j) {
      if (opened[i]->sameFileAs(*opened[j]) && opened[i]->sharedWritesMix()) {
        return opened[i]->named() + " and " + opened[j]->named() +
               " are one file: give each its own";
      }
    }
  }
  return {};
}

int reportFatalError(const IllegalFunctionCall& failure) {
  standardOutput().write(fatalReportText(failure.where()));
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    standardOutput().write(hitAnyKeyPrompt);
    waitForOneConsoleKey();
    standardOutput().write(afterKeyLineEnd);
  }
  return exitFailure;
}

// Where the self-test ran, for its reports: COM1, the port of the start values.
SelfTestSetting selfTestSetting(const LineBackEnd& lines) {
  const LineBackEnd::PortDescription com1 = lines.describe(0);
  return SelfTestSetting{"COM1", com1.device, com1.backEnd, PELLAMORVINT_VERSION};
}

// The self-test's report on standard output, or on standard error where an output file is
// standard output ("-"), and as JSON where asked for; false when the JSON could not be written
// whole (its file has said why).
bool reportSelfTest(const SelfTestResult& result, const SelfTestSetting& setting,
                    const RunPlan& plan, std::optional<OutputFile>& report) {
  const std::string text = selfTestReportText(result, setting);
  // With an output file on standard output, the text report goes to standard error instead.
  if (!plan.standardOutputTaken) {
    standardOutput().write(text);
  } else {
    std::cerr << text << std::flush;
  }
  if (!report) return true;
  report->write(selfTestReportJson(result, setting));
  return report->close();
}

// A fatal signal gives the terminal back and rests the lines before it ends the program.
class DisplayRestore final : public SignalSafeRestore {
 public:
  explicit DisplayRestore(Display& display) : display_(display) {}
  void restoreFromSignalHandler() noexcept override { display_.restoreFromSignalHandler(); }

 private:
  Display& display_;
};
class LinesRestore final : public SignalSafeRestore {
 public:
  explicit LinesRestore(LineBackEnd& lines) : lines_(lines) {}
  void restoreFromSignalHandler() noexcept override { lines_.restLinesFromSignalHandler(); }

 private:
  LineBackEnd& lines_;
};

// How the passes ended: the fatal report's failure, or the self-test's result, or neither.
struct PassesOutcome {
  std::optional<IllegalFunctionCall> failure;
  std::optional<SelfTestResult> selfTest;
};

// The endpoints that see the frame and add keys (a web page), in the order they were opened.
std::vector<ScreenEndpoint*> screenWatchersOf(const std::vector<OpenedEndpoint>& endpoints) {
  std::vector<ScreenEndpoint*> watchers;
  for (const OpenedEndpoint& opened : endpoints) {
    if (opened.seesTheScreen != nullptr) watchers.push_back(opened.seesTheScreen);
  }
  return watchers;
}

// The display as the run shows it: every endpoint that sees the frame is given each one.
Display& watchedDisplay(Display& shown, const std::vector<ScreenEndpoint*>& watchers) {
  Display* watched = &shown;
  for (ScreenEndpoint* watcher : watchers) watched = &watcher->watch(*watched);
  return *watched;
}

// The script's and the display's keys, then those of each endpoint that adds keys.
Keyboard& withEndpointKeys(Keyboard& keys, const std::vector<ScreenEndpoint*>& watchers) {
  Keyboard* read = &keys;
  for (ScreenEndpoint* watcher : watchers) read = &watcher->keysAfter(*read);
  return *read;
}

// The keys of the run: the script first, then the display's own keyboard, then the keys the
// endpoints add (typed on the web page); a closed window or a stop signal ends the run as Esc
// does.
class RunKeyboard {
 public:
  RunKeyboard(const RunPlan& plan, Keyboard* device, const std::vector<ScreenEndpoint*>& watchers)
      : scripted_(plan.keys.value_or(KeyScript{}), device),
        untilClosed_(withEndpointKeys(scripted_, watchers), device),
        keys_(untilClosed_) {}
  Keyboard& keys() { return keys_; }

 private:
  ScriptedKeyboard scripted_;
  StopOnCloseKeyboard untilClosed_;
  StopOnSignalKeyboard keys_;
};

PassesOutcome runPasses(const RunPlan& plan, const Devices& devices) {
  ControllerState state;
  PassesOutcome outcome;
  try {
    if (plan.selfTestWords) {
      outcome.selfTest = RunSelfTest(*plan.selfTestWords, state, devices);
    } else {
      MainCycle(state, devices, plan.start);
    }
  } catch (const IllegalFunctionCall& caught) {
    // Give the display back first, so that the report stays readable in a terminal.
    devices.screen.restoreStartMode();
    outcome.failure = caught;
  }
  return outcome;
}

// A headless run without a key script ends only by a signal (or a stop request through the
// control socket): say so, or it looks hung. --display=auto that goes on to headless for
// --control=unix, having no screen to show, says so with why, with a key script too.
void sayHowAHeadlessRunEnds(const RunPlan& plan, const DisplayBackEnd& display) {
  const std::string& because = display.headlessBecause();
  if (because.empty() && !plan.sayHowTheRunEnds) return;
  std::cerr << "pellamorvint: "
            << (because.empty() ? "running headless without --keys"
                                : because + ": running headless for --control");
  if (plan.keys) {
    std::cerr << '\n';
    return;
  }
  std::cerr << " until a signal stops it"
            << (plan.control ? " or a stop request on " + plan.control->socketPath : "")
            << " (Ctrl-C, or kill " << getpid() << ")\n";
}

// After the last pass: the module's lines at rest (break off, DTR and RTS off, ports closed),
// then the rest of the trace and the log. Their last writes can fail too, and that is said like
// any failure. False when an output is not whole.
bool finishOutputs(LineBackEnd& lines, const DisplayBackEnd& display, RunOutputs& outputs) {
  lines.release();
  const bool whole = outputs.finish();
  return whole && !display.screenshotFailed();
}

// The exit status, once everything is given back: the fatal report, the self-test's verdict, and
// a lost display or an output that is not whole, which must not pass for a good run.
int exitStatusOf(PassesOutcome& outcome, const Display& shown, const LineBackEnd& lines,
                 bool outputsWhole, const RunPlan& plan, std::optional<OutputFile>& report) {
  const std::string lost = shown.lostProblem();
  if (!lost.empty()) std::cerr << "pellamorvint: " << lost << '\n';
  if (outcome.failure) {
    if (const std::string problem = shown.startProblem(); !problem.empty()) {
      std::cerr << "pellamorvint: " << problem << '\n';
    }
    return reportFatalError(*outcome.failure);
  }
  if (outcome.selfTest) {
    outputsWhole =
        reportSelfTest(*outcome.selfTest, selfTestSetting(lines), plan, report) && outputsWhole;
    if (!outcome.selfTest->pass()) return exitFailure;
  }
  return outputsWhole && lost.empty() ? 0 : exitFailure;
}

int run(const RunPlan& plan, OutputFiles files, const std::vector<OpenedEndpoint>& endpoints) {
  // From here a stop signal ends the run as Esc does, also one that comes while the screen and
  // the lines are still being set up: the first key read finds it.
  installStopSignals();
  DisplayBackEnd display(plan, std::move(files.screenshot));
  const std::vector<ScreenEndpoint*> watchers = screenWatchersOf(endpoints);
  Display& shown = watchedDisplay(display.display(), watchers);
  SteadyClockPacer hostPacer(shown);
  // Every message of the run (a port that cannot be opened, an output that cannot be written)
  // goes to the message line, and through the log to standard error, in full, once the screen
  // is gone; the last ones, the final writes of the trace and the log, come after that.
  // A self-test's messages are held as well, for its report to come after them.
  MessageLog messages(std::cerr, display.showsAScreen() || plan.selfTestWords.has_value());
  const MessageSink showMessage = [&shown, &messages](const std::string& message) {
    messages.record(message);
    shown.showMessage(message);
  };
  display.reportScreenshotFailuresTo(showMessage);
  if (files.report) files.report->reportFailuresTo(showMessage);
  const std::unique_ptr<LineBackEnd> lines = makeLineBackEnd(
      plan, {files.trace.get(), showMessage, [&shown] { shown.duringLongWait(); }, hostPacer});
  // The trace and the log change their files only once the display is up, and reach them
  // at least every 100 ms (also before a long wait that would hold them longer), at the end, and
  // from a fatal signal.
  RunOutputs outputs(files.trace.get(), files.log.get(), showMessage);
  // Other programs' requests, answered with what the lines reach; within a long wait the
  // endpoints answer what they can at once (a Modbus read, say), at least every few
  // milliseconds, so that a client is not kept waiting for the end of a long pass delay.
  std::optional<ControlHub> control;
  hostPacer.alsoDuringLongWaits([&outputs, &control](PacerClock::duration left) {
    outputs.beforeWait(left);
    if (control) control->duringLongWait();
  });
  LinesRestore linesRestore(*lines);
  DisplayRestore displayRestore(shown);
  const RestoredOnFatalSignal linesRestored(linesRestore);
  const RestoredOnFatalSignal displayRestored(displayRestore);
  const RestoredOnFatalSignal outputsWrittenOut(outputs);
  // After the display: the messages it showed go to standard error once the terminal is back.
  const RestoredOnFatalSignal messagesRepeated(messages);
  // The screen says what the lines reach, so that simulated values are not taken for real ones.
  lines->followName([&shown](const std::string& name) { shown.nameLineBackEnd(name); });
  sayHowAHeadlessRunEnds(plan, display);
  RunKeyboard keyboard(plan, display.keyboard(), watchers);
  ScreenDevice screen(shown);
  for (const OpenedEndpoint& opened : endpoints) {
    if (!opened.endpoint) continue;
    if (!control) control.emplace([&lines](int comIndex) { return lines->describe(comIndex); });
    control->addEndpoint(*opened.endpoint, showMessage);
  }
  if (control) hostPacer.alsoDuringLongWaitsEvery(endpointAnswerInterval);
  if (control && control->answersWhileSpinning()) {
    hostPacer.alsoWhileSpinning(
        [&control](PacerClock::time_point deadline) { control->whileSpinning(deadline); });
  }
  // The run's files see each pass before the hub, as they did before there was one, and the
  // endpoints' own hooks after it.
  std::vector<PassHook*> hooks{&outputs};
  if (control) hooks.push_back(&*control);
  for (const OpenedEndpoint& opened : endpoints) {
    if (opened.hook) hooks.push_back(opened.hook.get());
  }
  PassesOutcome outcome =
      runPasses(plan, Devices{screen, keyboard.keys(), *lines, lines->pacer(), hooks});
  // Every client gets what is still queued for it, the socket goes, the broker hears "offline",
  // the pages get the last screen and are told that the run has ended.
  if (control) control->finish();
  if (outcome.selfTest) messages.leaveOut(outcome.selfTest->lineFault);
  messages.screenGivenBack();
  const bool outputsWhole = finishOutputs(*lines, display, outputs);
  return exitStatusOf(outcome, shown, *lines, outputsWhole, plan, files.report);
}

// One mode of the program, as the command line chose it; its exit status.
int runCommandLine(const std::vector<std::string>& arguments) {
  // Everything on the command line is checked before anything is shown or any port touched.
  const CommandLine commandLine = parseCommandLine(arguments);
  if (!commandLine.error.empty()) return badOption(commandLine.error);
  const PlannedRun planned = planRun(commandLine.options);
  if (!planned.error.empty()) return badOption(planned.error);
  if (commandLine.options.help) return standardOutput().write(helpText()), 0;
  if (commandLine.options.version) return standardOutput().write(versionText()), 0;
  // From here on the plan decides: the options are not read again.
  const RunPlan& plan = planned.plan;
  if (std::string problem = backEndProblem(plan); !problem.empty()) return badOption(problem);
  if (plan.listPorts) {
    std::ostringstream list;
    listPorts(list, plan);
    return standardOutput().write(list.str()), 0;
  }
  OutputFiles files;
  if (std::string problem = openOutputFiles(plan, files); !problem.empty())
    return badOption(problem);
  if (std::string problem = checkDistinctOutputs(files); !problem.empty())
    return badOption(problem);
  std::vector<OpenedEndpoint> endpoints;
  if (std::string problem = openEndpoints(plan, endpoints); !problem.empty())
    return badOption(problem);
  std::deque<RestoredOnFatalSignal> endpointsRestored;
  for (const OpenedEndpoint& opened : endpoints) {
    if (opened.onFatalSignal) endpointsRestored.emplace_back(*opened.onFatalSignal);
    // Where a page is, before a screen takes the terminal.
    for (const std::string& line : opened.startLines) std::cerr << "pellamorvint: " << line << '\n';
  }
  return run(plan, std::move(files), endpoints);
}

}  // namespace
}  // namespace pellamorvint

int main(int argc, char** argv) {
  using namespace pellamorvint;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // The guardian of an FTDI adapter is this program started again by itself.
  if (const std::optional<int> status = runHelperProcess(arguments)) return *status;
  // A write to a pipe whose reader has gone, or past the file-size limit, fails and says why,
  // instead of ending the program without a word.
  ignoreWriteSignals();
  installFatalSignals();
  const int status = runCommandLine(arguments);
  // Standard output is an output like any other: what could not be written there makes the
  // run fail, as in the coreutils.
  if (const std::string problem = standardOutput().close(); !problem.empty()) {
    std::cerr << "pellamorvint: " << problem << '\n';
    return status == 0 ? exitFailure : status;
  }
  return status;
}
