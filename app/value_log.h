#pragma once
// The value log (--log=FILE.csv): one row for the first pass and one for every pass in which a
// value that the screen shows changed, for plotting a run afterwards.
//
// Columns: time_s (seconds since the run started), port (COM1 to COM4), words (the count),
// qw0 to qw15 and iw0 to iw15 (decimal, empty beyond the word count), analogue (counts), volts
// (as the screen shows it) and ttl. RFC 4180 with a header row and a dot as the decimal mark
// whatever the locale; each row is flushed as it is written, so a run that is killed loses
// nothing. A write that fails (a full disk) is reported once; the log stops, the run goes on.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/main_cycle.h"
#include "model/shown_values.h"
#include "output/message_sink.h"
#include "output/output_file.h"

namespace pellamorvint {

class ValueLog final : public PassObserver {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Opens the file before the run (its first row empties it); without one, error says which
  // file and why.
  static std::unique_ptr<ValueLog> open(const std::string& path, std::string& error);
  ~ValueLog() override;

  const OutputFile& file() const { return file_; }

  // Where the one message about a failed write goes, and the clock of time_s (tests give
  // their own); the run starts now, and the header row is written.
  void startRun(
      MessageSink onMessage, Clock clock = [] { return std::chrono::steady_clock::now(); });

  void passEnded(const ControllerState& state) override;
  // Closes the file; the destructor does it too.
  void finish() { file_.close(); }
  // False once a write has failed: the log is incomplete (its file has said why).
  bool complete() const { return !file_.failed(); }

  // The header row and one row, without time_s's value, for tests.
  static std::string headerRow();
  static std::string valuesOf(const ControllerState& state);

 private:
  explicit ValueLog(OutputFile file) : file_(std::move(file)) {}
  void write(const std::string& row);

  OutputFile file_;
  Clock clock_;
  std::optional<std::chrono::steady_clock::time_point> start_;
  std::optional<ShownValues> lastShown_;  // none before the first row
};

}  // namespace pellamorvint
