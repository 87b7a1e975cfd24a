/*
 * Passes the run's events to the trace file and the value log's file, trace first, skipping
 * whichever is null; the value log exists only when its file does.
 */
#include "run/run_outputs.h"

namespace pellamorvint {

RunOutputs::RunOutputs(RecordFile* trace, RecordFile* log, const MessageSink& showMessage)
    : trace_(trace), log_(log) {
  for (RecordFile* file : {trace_, log_}) {
    if (file) file->reportFailuresTo(showMessage);
  }
  if (log_) valueLog_.emplace(*log_);
}

void RunOutputs::runStarted(const ControllerState& state) {
  for (RecordFile* file : {trace_, log_}) {
    if (file) file->start();
  }
  // Comes after the files are started, as the value log's rows go into one of them.
  if (valueLog_) valueLog_->runStarted(state);
}

void RunOutputs::passEnded(const ControllerState& state, const ScreenDevice& screen) {
  if (valueLog_) valueLog_->passEnded(state, screen);
}

void RunOutputs::beforeWait(std::chrono::steady_clock::duration wait) {
  for (RecordFile* file : {trace_, log_}) {
    if (file) file->writeOutBefore(wait);
  }
}

bool RunOutputs::finish() {
  bool whole = true;
  for (RecordFile* file : {trace_, log_}) {
    // finish() stands left of && so that a trace that is not whole still lets the log be finished.
    if (file) whole = file->finish() && whole;
  }
  return whole;
}

void RunOutputs::restoreFromSignalHandler() noexcept {
  for (RecordFile* file : {trace_, log_}) {
    if (file) file->writeOutFromSignalHandler();
  }
}

}  // namespace pellamorvint
