#pragma once
// The value log (--log=FILE.csv): one row for the first pass and one for every pass in which a
// value that the screen shows changed, for plotting a run afterwards.
//
// Columns: time_s (seconds since the run started), port (COM1 to COM4), words (the count),
// qw0 to qw15 and iw0 to iw15 (decimal, empty beyond the word count), analogue (counts), volts
// (as the screen shows it) and ttl. RFC 4180 with a header row and a dot as the decimal mark
// whatever the locale. Each row is one record of the log's file (RecordFile), which writes it
// out whole, in batches by time, as it does the trace's instants.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "model/shown_values.h"
#include "output/record_file.h"
#include "run/pass_hook.h"

namespace pellamorvint {

class ValueLog final : public PassHook {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Keeps the header row in the file, which reaches it when the file starts. The clock is that
  // of time_s; tests give their own.
  explicit ValueLog(
      RecordFile& file, Clock clock = [] { return std::chrono::steady_clock::now(); });

  // The display is up: time_s counts from now.
  void runStarted(const ControllerState& state) override;
  void passEnded(const ControllerState& state, const ScreenDevice& screen) override;
  // A row for this state, if it shows other values than the last row.
  void record(const ControllerState& state);

  // The header row and one row, without time_s's value, for tests.
  static std::string headerRow();
  static std::string valuesOf(const ControllerState& state);

 private:
  void keep(const std::string& row);

  RecordFile& file_;
  Clock clock_;
  std::optional<std::chrono::steady_clock::time_point> start_;
  std::optional<ShownValues> lastShown_;  // none before the first row
};

}  // namespace pellamorvint
