#pragma once
// What the scan's lines are connected to, as the rest of the program sees it. Each line back-end
// folder builds its own object behind this interface, with everything it needs inside it (the
// trace around the lines where one was asked for, the way its scan reaches the wire); app/
// chooses one, once, and from then on asks nothing about which it was.
//
// A run uses it in this order: the scan of every pass (ScanRunner::runScan), each followed by the
// pass delay on pacer(), then release() when the run has ended. describe() and followName() may
// be asked at any time; restLinesFromSignalHandler() may come at any moment, from the handler of
// a fatal signal. The trace's file belongs to app/, which starts it, writes it out and closes it;
// the back-end only appends the instants of its scans to it.

#include <functional>
#include <optional>
#include <string>

#include "iolink/com_devices.h"
#include "iolink/line_trace.h"
#include "iolink/scan_runner.h"
#include "model/busy_delay.h"
#include "output/message_sink.h"
#include "output/record_file.h"

namespace pellamorvint {

// What every line back-end is built with.
struct LineBackEndSetup {
  RecordFile* trace;                // --trace: every line change of the scans goes into it
  MessageSink showMessage;          // a port that cannot be opened
  std::function<void()> keepAlive;  // between the chunks of a long exchange: the display's events
  Pacer& pacer;                     // the strobes of a scan that waits on the host
};

class LineBackEnd : public ScanRunner {
 public:
  // What drives COM port comIndex (0-3), for the self-test's report: "simulated module",
  // "serial" or "bit-bang", and the device where there is one.
  struct PortDescription {
    std::string backEnd;
    std::string device;
  };
  virtual PortDescription describe(int comIndex) const = 0;

  // Tells showName what the scan's lines reach ("simulated module", "COM1 on /dev/ttyUSB0"): at
  // once where that is fixed, else each time the scan moves to another port.
  virtual void followName(MessageSink showName) = 0;

  // Break off, DTR and RTS off, ports closed, adapters back in their UART mode: the lines at rest
  // when the run has ended. A later scan would open them again.
  virtual void release() = 0;

  // What the pass delay waits on: the setup's pacer, or, where the trace's clock is a model that
  // counts every wait (the simulated module's), that pacer as the model sees it.
  virtual Pacer& pacer() = 0;

  // From the handler of a fatal signal, which ends the program next: the lines at rest with
  // async-signal-safe calls only (no allocation, no lock, nothing the program may be changing).
  // Lines that cannot be reached so (an FTDI adapter: libusb takes locks) stay as they are.
  virtual void restLinesFromSignalHandler() noexcept {}
};

// The lines reached one access at a time, through the trace when one was asked for: the scan of
// the simulated module and of the serial system calls. The clock is the back-end's: the steady
// clock unless it gives its own.
class TracedLines {
 public:
  TracedLines(PortAccess& lines, RecordFile* trace,
              LineTrace::MicrosClock clock = LineTrace::steadyMicros);

  // Where the scan's accesses go: the trace around the lines, or the lines themselves.
  PortAccess& ports() { return trace_ ? static_cast<PortAccess&>(*trace_) : lines_; }

 private:
  PortAccess& lines_;
  std::optional<LineTrace> trace_;
};

}  // namespace pellamorvint
