#include "run/value_log.h"

#include <charconv>

#include "iolink/uart_lines.h"
#include "model/analogue_volts.h"

namespace pellamorvint {

namespace {

// Seconds with microseconds, always with a dot: to_chars ignores the locale.
std::string secondsText(double seconds) {
  char digits[32];
  const auto end =
      std::to_chars(digits, digits + sizeof digits, seconds, std::chars_format::fixed, 6).ptr;
  return std::string(digits, end);
}

}  // namespace

ValueLog::ValueLog(RecordFile& file, Clock clock) : file_(file), clock_(std::move(clock)) {
  keep(headerRow());
}

void ValueLog::runStarted(const ControllerState& /*state*/) {
  start_ = clock_();
}

std::string ValueLog::headerRow() {
  std::string row = "time_s,port,words";
  for (const char* image : {"qw", "iw"}) {
    // Appended, not "," + std::string: GCC 12 at -O3 takes that for an overlapping copy (a
    // false -Wrestrict).
    for (int word = 0; word < wordCount; ++word) (row += ",").append(image) += std::to_string(word);
  }
  return row + ",analogue,volts,ttl";
}

// Every column but the time. The values are digits, dots and "COM": none needs quoting.
std::string ValueLog::valuesOf(const ControllerState& state) {
  const int words = state.highestWord + 1;
  std::string row = comPortName(comIndexOf(state.comPort)) + "," + std::to_string(words);
  for (const BitImage* image : {&state.outputImage, &state.inputImage}) {
    for (int word = 0; word < wordCount; ++word) {
      row += ",";
      if (word < words) row += std::to_string(wordValue(*image, word));
    }
  }
  // Appended one by one, for GCC 12's sake as in headerRow.
  for (const std::string& value :
       {std::to_string(state.analogueValue), voltsShown(state.analogueValue),
        std::to_string(state.ttlInput)}) {
    (row += ",") += value;
  }
  return row;
}

void ValueLog::passEnded(const ControllerState& state, const ScreenDevice& /*screen*/) {
  record(state);
}

void ValueLog::record(const ControllerState& state) {
  if (file_.failed()) return;
  const ShownValues shown = shownValuesOf(state);
  if (shown == lastShown_) return;
  if (!start_) start_ = clock_();
  const double seconds = std::chrono::duration<double>(clock_() - *start_).count();
  keep(secondsText(seconds) + "," + valuesOf(state));
  lastShown_ = shown;
}

void ValueLog::keep(const std::string& row) {
  file_.append(row + "\r\n");  // RFC 4180 ends records with CRLF
}

}  // namespace pellamorvint
