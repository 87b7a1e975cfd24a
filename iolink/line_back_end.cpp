/*
 * Wraps the lines in a trace only when a file is given, built in place because LineTrace cannot be
 * copied.
 */
#include "iolink/line_back_end.h"

namespace pellamorvint {

TracedLines::TracedLines(PortAccess& lines, RecordFile* trace, LineTrace::MicrosClock clock)
    : lines_(lines) {
  if (trace) trace_.emplace(lines_, *trace, std::move(clock));
}

}  // namespace pellamorvint
