#include "iolink/line_back_end.h"

namespace pellamorvint {

TracedLines::TracedLines(PortAccess& lines, std::optional<TraceFile> trace,
                         const MessageSink& showMessage, LineTrace::MicrosClock clock)
    : lines_(lines) {
  if (trace) trace_.emplace(lines_, std::move(*trace), showMessage, std::move(clock));
}

bool TracedLines::finish() {
  if (!trace_) return true;
  const bool whole = trace_->finish();
  trace_.reset();
  return whole;
}

}  // namespace pellamorvint
