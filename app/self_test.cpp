/*
 * Sends a fixed series of bit patterns through the program's normal passes, compares the inputs
 * read with the outputs sent, and names a likely fault for each word. RunSelfTest records one
 * observation per pattern, and diagnoseSelfTest judges them together after the shutdown, because a
 * stuck bit or a bridged word shows only across several patterns. The text and JSON reports are
 * both built from that one result.
 */
#include "app/self_test.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "iolink/uart_lines.h"
#include "screen/status_view.h"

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
      // Bit 0 is the lowest bit, so the value 05h sets bits 0 and 2 of the word.
      state.outputImage[word][bit] = static_cast<std::uint8_t>((words[word] >> bit) & 1);
    }
  }
}

// Folds all observations of one word into three masks: the OR of the values read, their AND, and
// the bits that differed from what was sent. A passing word returns before the fault fields are
// worked out.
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
  // A bit missing from the OR read 0 in every pattern: if bit 3 never rises, everRead1 ends as F7h
  // and stuckLow as 08h. This means stuck only because the patterns send each bit both as 0 and as
  // 1.
  finding.stuckLow = static_cast<std::uint8_t>(~everRead1);
  finding.stuckHigh = alwaysRead1;
  // A bridged word reads another word's outputs in every pattern; the pattern with a different
  // value in each word tells which one.
  if ((finding.stuckLow | finding.stuckHigh) == 0) {
    // A negative followsWord means none found. Only words under test are candidates, and the
    // lowest one that matches in every observation is taken.
    for (int other = 0; other < words && finding.followsWord < 0; ++other) {
      bool follows = other != word;
      for (const SelfTestObservation& o : seen) follows = follows && o.read[word] == o.sent[other];
      if (follows) finding.followsWord = other;
    }
  }
  return finding;
}

bool everyInputReads(std::uint8_t value, int words, const std::vector<SelfTestObservation>& seen) {
  for (const SelfTestObservation& o : seen) {
    for (int word = 0; word < words; ++word) {
      if (o.read[word] != value) return false;
    }
  }
  // Without observations the loops find no mismatch, so the empty case must be refused here or it
  // would count as a silent module.
  return !seen.empty();
}

// The mask 05h gives "0 2"; an empty mask gives an empty text.
std::string bitList(std::uint8_t mask) {
  std::string bits;
  for (int bit = 0; bit < bitsPerWord; ++bit) {
    // Appended, not " " + std::string: GCC 12 at -O3 takes that for an overlapping copy.
    if (mask >> bit & 1) (bits += bits.empty() ? "" : " ") += std::to_string(bit);
  }
  return bits;
}

std::string findingText(const WordFinding& f) {
  if (f.pass) return "pass";
  std::string text = f.dead() ? "fail: dead" : "fail";
  const auto add = [&text](const std::string& part) {
    // Only the bare "fail" still needs its colon; "fail: dead" already has one, so its first part
    // is joined with a semicolon.
    text += (text == "fail" ? ": " : "; ") + part;
  };
  if (f.stuckLow != 0)
    add("bits " + bitList(f.stuckLow) + " stuck at 0 (" + hexByteText(f.stuckLow) + ")");
  if (f.stuckHigh != 0) {
    add("bits " + bitList(f.stuckHigh) + " stuck at 1 (" + hexByteText(f.stuckHigh) + ")");
  }
  if (f.followsWord >= 0) add("follows the outputs of word " + std::to_string(f.followsWord));
  // What remains are bits that were wrong in some patterns but read both 0 and 1 over the run,
  // with no other word explaining them.
  if (f.stuckLow == 0 && f.stuckHigh == 0 && f.followsWord < 0) {
    add("bits " + bitList(f.wrongBits) + " read wrong at times (" + hexByteText(f.wrongBits) + ")");
  }
  return text;
}

}  // namespace

// Gives 21 patterns. All but the last send the same value in every word, so they find bad bits but
// cannot tell one word from another.
std::vector<SelfTestPattern> selfTestPatterns() {
  std::vector<SelfTestPattern> patterns;
  patterns.push_back({"00h", everyWord(0x00)});
  patterns.push_back({"FFh", everyWord(0xFF)});
  for (int bit = 0; bit < bitsPerWord; ++bit) {
    const auto one = static_cast<std::uint8_t>(1u << bit);
    patterns.push_back({"walking one " + hexByteText(one), everyWord(one)});
  }
  for (int bit = 0; bit < bitsPerWord; ++bit) {
    // The complement is taken as an int, and the cast keeps its low byte: bit 0 gives FEh.
    const auto zero = static_cast<std::uint8_t>(~(1u << bit));
    patterns.push_back({"walking zero " + hexByteText(zero), everyWord(zero)});
  }
  patterns.push_back({"55h", everyWord(0x55)});
  patterns.push_back({"AAh", everyWord(0xAA)});
  // Word w sends w in its high nibble and 15 - w in its low one: sixteen different values.
  SelfTestPattern distinct{"a different value in each word", {}};
  for (int word = 0; word < wordCount; ++word) {
    // Word 3 sends 3Ch. The nibbles are complements of each other, so a single wrong bit never
    // turns one word's value into another's.
    distinct.words[word] = static_cast<std::uint8_t>(word << 4 | (15 - word));
  }
  patterns.push_back(distinct);
  return patterns;
}

bool SelfTestResult::pass() const {
  if (noModuleAnswers) return false;
  for (const WordFinding& finding : findings) {
    if (!finding.pass) return false;
  }
  return true;
}

SelfTestResult diagnoseSelfTest(int words, const std::vector<SelfTestObservation>& observations) {
  SelfTestResult result;
  result.words = words;
  // One value in all words and all observations, although the patterns change, cannot come from
  // the outputs.
  result.noModuleAnswers =
      everyInputReads(0xFF, words, observations) || everyInputReads(0x00, words, observations);
  for (int word = 0; word < words; ++word) {
    result.findings.push_back(diagnoseWord(word, words, observations));
  }
  return result;
}

// Needs words from 1 to wordCount, as it indexes the images and sets highestWord to words - 1. The
// time taken includes start-up and shutdown.
SelfTestResult RunSelfTest(int words, ControllerState& state, const Devices& devices) {
  const auto started = std::chrono::steady_clock::now();
  // Must come before highestWord is set, since StartUp overwrites it with the start value.
  StartUp(state, devices);
  // As W pressed words - 1 times leaves it: one more word each time, no wrap, word 0 selected.
  state.highestWord = words - 1;
  std::vector<SelfTestObservation> observations;
  for (const SelfTestPattern& pattern : selfTestPatterns()) {
    setOutputs(state, pattern.words);
    // The first scan sends the pattern; the module shows it on its inputs from the next frame.
    for (int scan = 0; scan < 2; ++scan) {
      // RunPass acts on keyText but reads no key, so the text is emptied to keep a key command out
      // of the pass.
      state.keyText.clear();
      RunPass(state, devices);
    }
    SelfTestObservation seen;
    for (int word = 0; word < words; ++word) {
      seen.sent[word] = pattern.words[word];
      seen.read[word] = static_cast<std::uint8_t>(wordValue(state.inputImage, word));
    }
    observations.push_back(seen);
  }
  ShutDown(devices);
  SelfTestResult result = diagnoseSelfTest(words, observations);
  // Left over from the last scan; neither value affects pass or fail.
  result.analogueValue = state.analogueValue;
  result.ttlInput = state.ttlInput;
  result.durationSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return result;
}

std::string selfTestReportText(const SelfTestResult& result, const SelfTestSetting& setting) {
  std::string text = "Self-test of " + std::to_string(result.words) + " word" +
                     (result.words == 1 ? "" : "s") + " on " + setting.port + " (" +
                     setting.backEnd + (setting.device.empty() ? "" : " " + setting.device) +
                     "), with a loop-back plug:\n";
  for (const WordFinding& finding : result.findings) {
    // Up to two digits make nine characters and the terminator, which fits.
    char label[16];
    std::snprintf(label, sizeof label, "word %2d: ", finding.word);
    text += label + findingText(finding) + "\n";
  }
  text += "Analogue input " + std::to_string(result.analogueValue) + " (" +
          voltsShown(result.analogueValue) + " V), TTL input " + std::to_string(result.ttlInput) +
          " (for information).\n";
  int passing = 0;
  for (const WordFinding& finding : result.findings) passing += finding.pass ? 1 : 0;
  // The count of passing words is left out here, while the lines for the words stay above.
  if (result.noModuleAnswers) {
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
  report["result"] = result.pass() ? "pass" : "fail";
  // Present only when true, so a reader must take a missing key as false.
  if (result.noModuleAnswers) report["no_module_answers"] = true;
  report["port"] = setting.port;
  report["device"] = setting.device;
  report["backend"] = setting.backEnd;
  report["version"] = setting.version;
  // 1.23456 s becomes 1235 after scaling and rounding, and is written as 1.235.
  report["duration_s"] = std::round(result.durationSeconds * 1000.0) / 1000.0;  // milliseconds
  report["analogue"] = result.analogueValue;
  report["ttl"] = result.ttlInput;
  json words = json::array();
  for (const WordFinding& f : result.findings) {
    json word = json::object();
    word["word"] = f.word;
    word["result"] = f.pass ? "pass" : "fail";
    // The masks are written as plain numbers, so bits 0 and 2 appear as 5.
    word["stuck_low"] = f.stuckLow;
    word["stuck_high"] = f.stuckHigh;
    // Null stands for none, because 0 is a valid word number.
    word["follows_word"] = f.followsWord < 0 ? json(nullptr) : json(f.followsWord);
    word["dead"] = f.dead();
    word["wrong_bits"] = f.wrongBits;
    words.push_back(std::move(word));
  }
  report["words"] = std::move(words);
  return report.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace pellamorvint
