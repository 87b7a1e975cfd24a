#pragma once
// The loop-back self-test (--self-test): a go/no-go test of a module whose inputs are wired to
// its outputs by a test plug, for the bench or a script.
//
// It runs the program's own passes, never around them: it sets the word count and the output
// image as the W, H, L and digit keys would leave them, then runs the key commands (without a
// key, so that the port base follows the port as in any run), the scan, the pass delay and the
// status view. The module latches what a scan sends and shows it on its inputs from the next
// frame on, so each pattern is scanned twice and compared after the second scan.
//
// Patterns, on every word at once: 00h, FFh, a walking one, a walking zero, 55h, AAh, and a
// different value in each word (which tells a word that follows another word's outputs).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/controller_state.h"
#include "run/main_cycle.h"

namespace pellamorvint {

struct SelfTestPattern {
  std::string name;
  std::array<std::uint8_t, wordCount> words;  // what each word sends
};

// The patterns in the order they run.
std::vector<SelfTestPattern> selfTestPatterns();

// What one pattern gave: the words sent and read back, 0 to highestWord.
struct SelfTestObservation {
  std::array<std::uint8_t, wordCount> sent{};
  std::array<std::uint8_t, wordCount> read{};
};

struct WordFinding {
  int word = 0;
  bool pass = true;
  std::uint8_t stuckLow = 0;      // bits that read 0 whatever was sent
  std::uint8_t stuckHigh = 0;     // bits that read 1 whatever was sent
  int followsWord = -1;           // the word whose outputs this word's other bits show, or -1
  std::uint8_t wrongAtTimes = 0;  // bits read wrong that none of the above explains
  std::uint8_t wrongBits = 0;     // bits that read wrong at least once (all of the above included)
  bool dead() const { return (stuckLow | stuckHigh) == 0xFF; }
};

// How the test ended. Only a test that ran every pattern has a verdict on the words.
enum class SelfTestEnding {
  completed = 0,
  interrupted = 1,  // a stop signal, Esc or a closed window ended it
  lineFault = 2,    // the port or adapter failed: its reads were no module's
};

struct SelfTestResult {
  int words = 0;
  SelfTestEnding ending = SelfTestEnding::completed;
  std::string lineFault;         // for lineFault: what failed, as the message line said it
  int patternsRun = 0;           // of selfTestPatterns()
  bool noModuleAnswers = false;  // every input read FFh, or every input 00h, whatever was sent
  std::vector<WordFinding> findings;
  int analogueValue = 0;  // the last scan's readings, for information
  int ttlInput = 0;
  double durationSeconds = 0;
  bool pass() const;
  // "pass", "fail", "interrupted" or "error", as the JSON report has it.
  std::string resultName() const;
};

// The diagnosis from what the patterns gave; words is the count tested (1 to 16).
SelfTestResult diagnoseSelfTest(int words, const std::vector<SelfTestObservation>& observations);

// Runs the whole test on `words` words (1 to 16) through the passes of the main cycle: start-up,
// two passes per pattern, shutdown. The display shows it when there is one. After each pass it
// reads a key, as any run does, only to see whether the run is to end (Esc, a stop signal, a
// closed window: interrupted), and asks the scan whether it reached the module (else: the line
// fault). Either ends the test after that pass.
SelfTestResult RunSelfTest(int words, ControllerState& state, const Devices& devices);

// Where the test ran, for the reports.
struct SelfTestSetting {
  std::string port;     // "COM1"
  std::string device;   // the device or adapter, or "" for the simulated module
  std::string backEnd;  // "simulated module", "serial", ...
  std::string version;
};

// A line per word and the verdict, with the analogue and TTL readings.
std::string selfTestReportText(const SelfTestResult& result, const SelfTestSetting& setting);
// The same as a JSON object, for --report=FILE.json.
std::string selfTestReportJson(const SelfTestResult& result, const SelfTestSetting& setting);

}  // namespace pellamorvint
