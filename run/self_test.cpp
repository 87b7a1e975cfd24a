#include "run/self_test.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "iolink/uart_lines.h"
#include "model/analogue_volts.h"
#include "output/visible_text.h"

namespace pellamorvint {

namespace {

std::array<std::uint8_t, wordCount> everyWord(std::uint8_t value) {
  std::array<std::uint8_t, wordCount> words;
  words.fill(value);
  return words;
}

// The output image as the keys would leave it for these words; higher words send 0.
void setOutputs(ControllerState& state, const std::array<std::uint8_t, wordCount>& words) {
  for (int word = 0; word < wordCount; ++word) {
    for (int bit = 0; bit < bitsPerWord; ++bit) {
      state.outputImage[word][bit] = static_cast<std::uint8_t>((words[word] >> bit) & 1);
    }
  }
}

// Whether `word`, on the bits outside `stuck`, read what `other` sent in every pattern.
bool followsOutputsOf(int word, int other, std::uint8_t stuck,
                      const std::vector<SelfTestObservation>& seen) {
  const auto free = static_cast<std::uint8_t>(~stuck);
  for (const SelfTestObservation& o : seen) {
    if (((o.read[word] ^ o.sent[other]) & free) != 0) return false;
  }
  return true;
}

WordFinding diagnoseWord(int word, int words, const std::vector<SelfTestObservation>& seen) {
  WordFinding finding;
  finding.word = word;
  std::uint8_t everRead1 = 0;
  std::uint8_t alwaysRead1 = 0xFF;
  for (const SelfTestObservation& o : seen) {
    everRead1 |= o.read[word];
    alwaysRead1 &= o.read[word];
    finding.wrongBits |= static_cast<std::uint8_t>(o.read[word] ^ o.sent[word]);
  }
  finding.pass = finding.wrongBits == 0;
  if (finding.pass) return finding;
  finding.stuckLow = static_cast<std::uint8_t>(~everRead1);
  finding.stuckHigh = alwaysRead1;
  const auto stuck = static_cast<std::uint8_t>(finding.stuckLow | finding.stuckHigh);
  const auto unexplained = static_cast<std::uint8_t>(finding.wrongBits & ~stuck);
  if (unexplained == 0) return finding;
  // A bridged word reads another word's outputs on its bits that are not stuck, in every
  // pattern; the pattern with a different value in each word tells which one.
  for (int other = 0; other < words && finding.followsWord < 0; ++other) {
    if (other != word && followsOutputsOf(word, other, stuck, seen)) finding.followsWord = other;
  }
  if (finding.followsWord < 0) finding.wrongAtTimes = unexplained;
  return finding;
}

bool everyInputReads(std::uint8_t value, int words, const std::vector<SelfTestObservation>& seen) {
  for (const SelfTestObservation& o : seen) {
    for (int word = 0; word < words; ++word) {
      if (o.read[word] != value) return false;
    }
  }
  return !seen.empty();
}

// "bit 4", "bits 0 7".
std::string bitsText(std::uint8_t mask) {
  std::string bits;
  int count = 0;
  for (int bit = 0; bit < bitsPerWord; ++bit) {
    // Appended, not " " + std::string: GCC 12 at -O3 takes that for an overlapping copy.
    if (mask >> bit & 1) (bits += count++ == 0 ? "" : " ") += std::to_string(bit);
  }
  return (count == 1 ? "bit " : "bits ") + bits;
}

// Every finding of a word, in the order stuck at 0, stuck at 1, bridged, wrong at times.
std::string findingText(const WordFinding& f) {
  if (f.pass) return "pass";
  std::string text = f.dead() ? "fail: dead" : "fail";
  const auto add = [&text](const std::string& part) {
    text += (text == "fail" ? ": " : "; ") + part;
  };
  if (f.stuckLow != 0) add(bitsText(f.stuckLow) + " stuck at 0 (" + hexByteText(f.stuckLow) + ")");
  if (f.stuckHigh != 0) {
    add(bitsText(f.stuckHigh) + " stuck at 1 (" + hexByteText(f.stuckHigh) + ")");
  }
  if (f.followsWord >= 0) add("follows the outputs of word " + std::to_string(f.followsWord));
  if (f.wrongAtTimes != 0) {
    add(bitsText(f.wrongAtTimes) + " read wrong at times (" + hexByteText(f.wrongAtTimes) + ")");
  }
  return text;
}

}  // namespace

std::vector<SelfTestPattern> selfTestPatterns() {
  std::vector<SelfTestPattern> patterns;
  patterns.push_back({"00h", everyWord(0x00)});
  patterns.push_back({"FFh", everyWord(0xFF)});
  for (int bit = 0; bit < bitsPerWord; ++bit) {
    const auto one = static_cast<std::uint8_t>(1u << bit);
    patterns.push_back({"walking one " + hexByteText(one), everyWord(one)});
  }
  for (int bit = 0; bit < bitsPerWord; ++bit) {
    const auto zero = static_cast<std::uint8_t>(~(1u << bit));
    patterns.push_back({"walking zero " + hexByteText(zero), everyWord(zero)});
  }
  patterns.push_back({"55h", everyWord(0x55)});
  patterns.push_back({"AAh", everyWord(0xAA)});
  // Word w sends w in its high nibble and 15 - w in its low one: sixteen different values.
  SelfTestPattern distinct{"a different value in each word", {}};
  for (int word = 0; word < wordCount; ++word) {
    distinct.words[word] = static_cast<std::uint8_t>(word << 4 | (15 - word));
  }
  patterns.push_back(distinct);
  return patterns;
}

bool SelfTestResult::pass() const {
  if (ending != SelfTestEnding::completed || noModuleAnswers) return false;
  for (const WordFinding& finding : findings) {
    if (!finding.pass) return false;
  }
  return true;
}

std::string SelfTestResult::resultName() const {
  switch (ending) {
    case SelfTestEnding::interrupted:
      return "interrupted";
    case SelfTestEnding::lineFault:
      return "error";
    case SelfTestEnding::completed:
      break;
  }
  return pass() ? "pass" : "fail";
}

SelfTestResult diagnoseSelfTest(int words, const std::vector<SelfTestObservation>& observations) {
  SelfTestResult result;
  result.words = words;
  result.noModuleAnswers =
      everyInputReads(0xFF, words, observations) || everyInputReads(0x00, words, observations);
  for (int word = 0; word < words; ++word) {
    result.findings.push_back(diagnoseWord(word, words, observations));
  }
  return result;
}

namespace {

// After a pass: whether the test goes on, and if not, why.
SelfTestEnding endingAfterPass(const Devices& devices, std::string& lineFault) {
  lineFault = devices.scan.scanFault();
  if (!lineFault.empty()) return SelfTestEnding::lineFault;
  if (devices.keyboard.readKey() == escKeyText) return SelfTestEnding::interrupted;
  return SelfTestEnding::completed;
}

}  // namespace

SelfTestResult RunSelfTest(int words, ControllerState& state, const Devices& devices) {
  const auto started = std::chrono::steady_clock::now();
  StartUp(state, devices);
  // As W pressed words - 1 times leaves it: one more word each time, no wrap, word 0 selected.
  state.highestWord = words - 1;
  std::vector<SelfTestObservation> observations;
  SelfTestEnding ending = SelfTestEnding::completed;
  std::string lineFault;
  for (const SelfTestPattern& pattern : selfTestPatterns()) {
    setOutputs(state, pattern.words);
    // The first scan sends the pattern; the module shows it on its inputs from the next frame.
    for (int scan = 0; scan < 2 && ending == SelfTestEnding::completed; ++scan) {
      state.keyText.clear();
      RunPass(state, devices);
      ending = endingAfterPass(devices, lineFault);
    }
    if (ending != SelfTestEnding::completed) break;
    SelfTestObservation seen;
    for (int word = 0; word < words; ++word) {
      seen.sent[word] = pattern.words[word];
      seen.read[word] = static_cast<std::uint8_t>(wordValue(state.inputImage, word));
    }
    observations.push_back(seen);
  }
  ShutDown(devices);
  // Only the whole set of patterns tells the faults apart: a test cut short has no verdict.
  SelfTestResult result;
  if (ending == SelfTestEnding::completed) {
    result = diagnoseSelfTest(words, observations);
  } else {
    result.words = words;
    result.ending = ending;
    result.lineFault = lineFault;
  }
  result.patternsRun = static_cast<int>(observations.size());
  result.analogueValue = state.analogueValue;
  result.ttlInput = state.ttlInput;
  result.durationSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return result;
}

std::string selfTestReportText(const SelfTestResult& result, const SelfTestSetting& setting) {
  std::string text = "Self-test of " + std::to_string(result.words) + " word" +
                     (result.words == 1 ? "" : "s") + " on " + setting.port + " (" +
                     setting.backEnd;
  // Appended, not joined with +: GCC 12 takes a literal + a string for an overlapping copy.
  if (!setting.device.empty()) text.append(" ").append(visibleText(setting.device));
  text += "), with a loop-back plug:\n";
  for (const WordFinding& finding : result.findings) {
    char label[16];
    std::snprintf(label, sizeof label, "word %2d: ", finding.word);
    text += label + findingText(finding) + "\n";
  }
  if (result.ending == SelfTestEnding::completed) {
    text += "Analogue input " + std::to_string(result.analogueValue) + " (" +
            voltsShown(result.analogueValue) + " V), TTL input " + std::to_string(result.ttlInput) +
            " (for information).\n";
  }
  int passing = 0;
  for (const WordFinding& finding : result.findings) passing += finding.pass ? 1 : 0;
  const std::string cutShort = "after " + std::to_string(result.patternsRun) + " of " +
                               std::to_string(selfTestPatterns().size()) +
                               " patterns; no verdict on the words";
  if (result.ending == SelfTestEnding::interrupted) {
    text += "Result: INTERRUPTED (stopped " + cutShort + ").\n";
  } else if (result.ending == SelfTestEnding::lineFault) {
    text += "Result: ERROR: " + result.lineFault + " (" + cutShort + ").\n";
  } else if (result.noModuleAnswers) {
    text +=
        "Result: FAIL: no module answers (every input reads the same whatever is sent; "
        "check the cable, the plug and the port).\n";
  } else {
    text += std::string("Result: ") + (result.pass() ? "PASS" : "FAIL") + " (" +
            std::to_string(passing) + " of " + std::to_string(result.words) + " words pass).\n";
  }
  return text;
}

// Indented, in the order of the keys below. A device name that is no UTF-8 (a path of other
// bytes) shows U+FFFD for those bytes instead of making the report fail.
std::string selfTestReportJson(const SelfTestResult& result, const SelfTestSetting& setting) {
  using json = nlohmann::ordered_json;
  json report = json::object();
  report["result"] = result.resultName();
  if (result.ending == SelfTestEnding::lineFault) report["error"] = result.lineFault;
  if (result.noModuleAnswers) report["no_module_answers"] = true;
  report["port"] = setting.port;
  report["device"] = setting.device;
  report["backend"] = setting.backEnd;
  report["version"] = setting.version;
  report["duration_s"] = std::round(result.durationSeconds * 1000.0) / 1000.0;  // milliseconds
  // The last scan of a test that met a port error read no module: there are no readings.
  if (result.ending != SelfTestEnding::lineFault) {
    report["analogue"] = result.analogueValue;
    report["ttl"] = result.ttlInput;
  }
  json words = json::array();
  for (const WordFinding& f : result.findings) {
    json word = json::object();
    word["word"] = f.word;
    word["result"] = f.pass ? "pass" : "fail";
    word["stuck_low"] = f.stuckLow;
    word["stuck_high"] = f.stuckHigh;
    word["follows_word"] = f.followsWord < 0 ? json(nullptr) : json(f.followsWord);
    word["dead"] = f.dead();
    word["wrong_at_times"] = f.wrongAtTimes;
    word["wrong_bits"] = f.wrongBits;
    words.push_back(std::move(word));
  }
  report["words"] = std::move(words);
  return report.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace pellamorvint
