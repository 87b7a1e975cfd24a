#pragma once
// The outputs that the run writes as it goes, the line trace and the value log, as the run sees
// them: told together that the run has started (before that neither file changes), written out
// before a long wait that would hold their records too long, from the handler of a fatal
// signal, and at the end.

#include <chrono>
#include <initializer_list>
#include <optional>

#include "output/message_sink.h"
#include "output/record_file.h"
#include "run/fatal_signals.h"
#include "run/pass_hook.h"
#include "run/value_log.h"

namespace pellamorvint {

class RunOutputs final : public PassHook, public SignalSafeRestore {
 public:
  // Either file may be missing. The log's rows go into `log`; the trace's instants come from
  // the line back-end. A write that fails is said through showMessage.
  RunOutputs(RecordFile* trace, RecordFile* log, const MessageSink& showMessage);

  // The files may change from now on, and the log's time counts from here.
  void runStarted(const ControllerState& state) override;
  void passEnded(const ControllerState& state, const ScreenDevice& screen) override;
  // The program is about to wait for `wait`: what would wait in memory past the files' time
  // limit reaches its file (RecordFile::writeOutBefore).
  void beforeWait(std::chrono::steady_clock::duration wait);
  // The rest of each file, then closed; false when one of them is not whole.
  bool finish();
  // A fatal signal ends the program: every whole record still buffered reaches its file.
  void restoreFromSignalHandler() noexcept override;

 private:
  RecordFile* trace_;
  RecordFile* log_;
  std::optional<ValueLog> valueLog_;
};

}  // namespace pellamorvint
