/*
 * Writes controller states to a CSV file, skipping a state whose formatted values equal those of
 * the row before. Each state is turned into text first, compared, and only then stamped with the
 * seconds since the run's start. Once the file is closed or a write has failed, later rows are
 * dropped silently.
 */
#include "app/value_log.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "screen/status_view.h"

namespace pellamorvint {

namespace {

std::string portName(int comPort) {
  return "COM" + std::to_string(comPort);
}

// Seconds with microseconds, always with a dot: to_chars ignores the locale.
std::string secondsText(double seconds) {
  char digits[32];
  // to_chars adds no terminator, so the returned end pointer bounds the text: 1.5 gives 1.500000.
  const auto end =
      std::to_chars(digits, digits + sizeof digits, seconds, std::chars_format::fixed, 6).ptr;
  return std::string(digits, end);
}

}  // namespace

std::unique_ptr<ValueLog> ValueLog::open(const std::string& path, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = "cannot write the value log " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<ValueLog>(new ValueLog(file, path));
}

ValueLog::ValueLog(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}

ValueLog::~ValueLog() {
  finish();
}

void ValueLog::finish() {
  if (file_ == nullptr) return;
  const bool closed = std::fclose(file_) == 0;
  // Cleared before the report, so a second call does nothing and the message leaves out that the
  // run goes on.
  file_ = nullptr;
  if (!closed && !failed_) reportFailure("is incomplete", errno);
}

void ValueLog::reportFailure(const char* what, int error) {
  failed_ = true;
  if (onMessage_) {
    onMessage_("Value log " + path_ + " " + what + ": cannot write (" + std::strerror(error) + ")" +
               (file_ != nullptr ? "; the run goes on." : "."));
  }
}

void ValueLog::startRun(MessageSink onMessage, Clock clock) {
  onMessage_ = std::move(onMessage);
  clock_ = std::move(clock);
  start_ = clock_();
  write(headerRow());
}

std::string ValueLog::headerRow() {
  std::string row = "time_s,port,words";
  for (const char* image : {"qw", "iw"}) {
    for (int word = 0; word < wordCount; ++word) row += "," + (image + std::to_string(word));
  }
  return row + ",analogue,volts,ttl";
}

// Every column but the time. The values are digits, dots and "COM": none needs quoting.
std::string ValueLog::valuesOf(const ControllerState& state) {
  const int words = state.highestWord + 1;
  std::string row = portName(state.comPort) + "," + std::to_string(words);
  for (const BitImage* image : {&state.outputImage, &state.inputImage}) {
    for (int word = 0; word < wordCount; ++word) {
      // The comma comes even for words beyond the count, keeping the fields aligned with the
      // header: with highestWord 1, words 0 and 1 have values and the rest stay empty.
      row += ",";
      if (word < words) row += std::to_string(wordValue(*image, word));
    }
  }
  row += "," + std::to_string(state.analogueValue) + "," + voltsShown(state.analogueValue) + "," +
         std::to_string(state.ttlInput);
  return row;
}

void ValueLog::passEnded(const ControllerState& state) {
  if (failed_ || file_ == nullptr) return;
  std::string values = valuesOf(state);
  // The time is not part of the comparison; with it, practically every pass would look changed.
  if (values == lastValues_) return;
  // Without an earlier startRun there is no clock or start time yet; this sets both and writes the
  // header first, with failures unreported.
  if (!start_) startRun(nullptr);
  const double seconds = std::chrono::duration<double>(clock_() - *start_).count();
  write(secondsText(seconds) + "," + values);
  lastValues_ = std::move(values);
}

void ValueLog::write(const std::string& row) {
  if (failed_ || file_ == nullptr) return;
  const std::string line = row + "\r\n";  // RFC 4180 ends records with CRLF
  // Flushing here makes a full disk show at this row, not at a later one or at the close.
  if (std::fwrite(line.data(), 1, line.size(), file_) == line.size() && std::fflush(file_) == 0) {
    return;
  }
  reportFailure("stopped", errno);
}

}  // namespace pellamorvint
