#include "platform/serial/serial_ports.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "iolink/com_devices.h"
#include "iolink/uart_lines.h"
#include "output/visible_text.h"
#include "platform/serial/tty_sysfs.h"

namespace pellamorvint {
namespace {

// The message line's word on a port that is not open: the scan tries it again by itself. (A
// scan's fault, for the self-test, goes without it: the test does not wait.)
constexpr char retryNote[] = " Trying again every second.";

// A tty whose device has gone (USB adapter unplugged: the kernel hangs the tty up) answers
// every call with one of these; the descriptor is of no more use and is closed.
bool meansDeviceGone(int error) {
  return error == EIO || error == ENODEV || error == ENXIO || error == EBADF;
}

// The option that names another device for COM port comIndex: "--com2=DEVICE".
std::string deviceOption(int comIndex) {
  return comOptionName(comIndex) + "=DEVICE";
}

std::string remedyFor(OpenProblem problem, int comIndex) {
  const std::string option = deviceOption(comIndex);
  switch (problem) {
    case OpenProblem::missing:
      return "Plug the adapter in, or name the device with " + option + " (see --list-ports)";
    case OpenProblem::notSerial:
      return "Name a serial device with " + option + " (see --list-ports)";
    case OpenProblem::systemConsole:
      return "A break on the console can disturb or restart the machine, so this port is left "
             "alone; --list-ports shows which port is which";
    case OpenProblem::noPermission:
      return "Add yourself to the dialout group, then log in again";
    case OpenProblem::busy:
      return "Another program is using it; close that program";
    case OpenProblem::noUart:
      return "No UART answers there; name the device with " + option + " (see --list-ports)";
    case OpenProblem::none:
    case OpenProblem::other:
      break;
  }
  return "See --list-ports for the serial ports found";
}

// A device that is no serial port, the console's port, or a UART slot where no UART answers stays
// so while the program runs: trying it again would only repeat the refusal. Everything else may
// mend itself: an adapter plugged in, a permission granted, a port that another program let go.
bool mayMendItself(OpenProblem problem) {
  return problem != OpenProblem::notSerial && problem != OpenProblem::systemConsole &&
         problem != OpenProblem::noUart;
}

}  // namespace

SerialPorts::SerialPorts(const std::array<std::string, 4>& given, MessageSink showMessage)
    : ownedSystem_(makeSystemSerialCalls()),
      system_(*ownedSystem_),
      devices_([&given] {
        SystemSysfs sysfs;
        return comDeviceNames(given, sysfs);
      }()),
      showMessage_(std::move(showMessage)),
      clock_([] { return std::chrono::steady_clock::now(); }) {}

SerialPorts::SerialPorts(SerialSystem& system, const std::array<std::string, 4>& devices,
                         MessageSink showMessage, Clock clock)
    : system_(system),
      devices_(devices),
      showMessage_(std::move(showMessage)),
      clock_(std::move(clock)) {}

SerialPorts::~SerialPorts() {
  release();
}

SerialPorts::Target SerialPorts::decode(std::uint16_t address) {
  const std::optional<UartRegister> reached = uartRegisterAt(address);
  if (!reached) return {};
  switch (reached->offset) {
    case lineControlOffset:
      return {reached->comIndex, Register::lineControl};
    case modemControlOffset:
      return {reached->comIndex, Register::modemControl};
    case modemStatusOffset:
      return {reached->comIndex, Register::modemStatus};
    default:
      return {reached->comIndex, Register::other};
  }
}

void SerialPorts::portWrite(std::uint16_t address, std::uint8_t value) {
  const Target target = decode(address);
  if (target.reg == Register::other || target.reg == Register::modemStatus) return;
  if (!reach(target.comIndex)) return;
  if (target.reg == Register::modemControl) {
    writeModemControl(value);
  } else {
    writeLineControl(value);
  }
}

std::uint8_t SerialPorts::portRead(std::uint16_t address) {
  const Target target = decode(address);
  if (target.reg != Register::modemStatus) return absentUartValue;
  if (!reach(target.comIndex)) return absentUartValue;
  return readModemStatus();
}

void SerialPorts::beginScan() {
  scanFault_.clear();
  if (failedThisScan_) {
    failedThisScan_ = false;
  } else if (!causesSaid_.empty() && handle_ >= 0) {
    forgetFailures();
    say(restingMessage_);
  }
}

void SerialPorts::release() {
  closeOpenPort();
  selectedComIndex_ = -1;
  forgetFailures();
}

void SerialPorts::restLinesFromSignalHandler() noexcept {
  const int handle = handle_.load();
  if (handle >= 0) restLines(handle);
}

// Break off, then DTR and RTS off: two line calls, async-signal-safe, failures ignored.
void SerialPorts::restLines(int handle) noexcept {
  unsigned lines = 0;
  system_.lineCall(handle, LineCall::breakOff, lines);
  lines = modemLine::dtr | modemLine::rts;
  system_.lineCall(handle, LineCall::clearModemLines, lines);
}

bool SerialPorts::reach(int comIndex) {
  // A port whose line call failed makes no more calls in this scan.
  if (comIndex == selectedComIndex_ && failedThisScan_) return false;
  if (comIndex != selectedComIndex_) {
    closeOpenPort();
    forgetFailures();  // they were the other port's
    portProblem_.clear();
    selectedComIndex_ = comIndex;
    if (showPortInUse_)
      showPortInUse_(portName() + " on " + devices_[static_cast<std::size_t>(selectedComIndex_)]);
    open();
  } else if (handle_ < 0 && retryOpen_ && clock_() - lastOpenAttempt_ >= portRetryInterval) {
    open();
  }
  if (handle_ < 0) scanFault_ = portProblem_;
  return handle_ >= 0;
}

void SerialPorts::open() {
  lastOpenAttempt_ = clock_();
  const std::string& device = devices_[static_cast<std::size_t>(selectedComIndex_)];
  OpenResult opened = system_.open(device);
  if (opened.handle < 0) {
    retryOpen_ = mayMendItself(opened.problem);
    portProblem_ = portName() + ": cannot open " + visibleText(device) + ": " + opened.cause +
                   ". " + remedyFor(opened.problem, selectedComIndex_) + ".";
    say(portProblem_ + (retryOpen_ ? retryNote : ""));
    return;
  }
  handle_ = opened.handle;
  portProblem_.clear();
  forgetFailures();
  restingMessage_ = opened.notes.empty()
                        ? std::string()
                        : portName() + " on " + visibleText(device) + ": " + opened.notes;
  modemControl_.reset();
  breakOn_.reset();
  driverOutputs_ = 0;
  // The kernel raised DTR and RTS as it opened the tty; the module may take that for a strobe
  // and a clock. Drop both in one call before anything else.
  unsigned lines = modemLine::dtr | modemLine::rts;
  if (!call(LineCall::clearModemLines, lines, "drop DTR and RTS")) return;
  modemControl_ = 0;
  // Every later modem control write sets all lines at once; it must keep the driver's OUT1 and
  // OUT2 as they are and leave loop-back off.
  if (!call(LineCall::getModemLines, lines, "read its modem lines")) return;
  driverOutputs_ = lines & (modemLine::out1 | modemLine::out2);
  say(restingMessage_);
}

// Leaves the lines at rest (TXD at mark, no strobe, no clock) before closing, because closing
// does not reliably do it: the driver only drops DTR and RTS when the tty is set to hang up on
// close. Failures no longer matter here.
void SerialPorts::closeOpenPort() {
  if (handle_ < 0) return;
  restLines(handle_);
  // The handle is gone before the descriptor is closed, so that a fatal signal in between
  // makes no call on a descriptor number that may be reused.
  system_.close(handle_.exchange(-1));
}

bool SerialPorts::call(LineCall lineCall, unsigned& lines, const char* what) {
  const int error = system_.lineCall(handle_, lineCall, lines);
  if (error == 0) return true;
  failedThisScan_ = true;
  failWhileOpen(error, what);
  return false;
}

void SerialPorts::failWhileOpen(int error, const char* what) {
  const std::string device = visibleText(devices_[static_cast<std::size_t>(selectedComIndex_)]);
  if (meansDeviceGone(error)) {
    system_.close(handle_.exchange(-1));
    lastOpenAttempt_ = clock_();
    retryOpen_ = true;
    portProblem_ = portName() + ": " + device + " stopped answering: " + std::strerror(error) +
                   ". Check the cable or plug the adapter back in.";
    scanFault_ = portProblem_;
    say(portProblem_ + retryNote);
    return;
  }
  // The port is there but cannot do this; it stays open, and the access reads as no UART.
  scanFault_ = portName() + ": " + device + " cannot " + what + ": " + std::strerror(error) +
               ". It cannot drive the module; name another device with " +
               deviceOption(selectedComIndex_) + " (see --list-ports).";
  complain(scanFault_);
}

void SerialPorts::complain(const std::string& message) {
  if (causesSaid_.insert(message).second) say(message);
}

void SerialPorts::forgetFailures() {
  failedThisScan_ = false;
  causesSaid_.clear();
}

void SerialPorts::say(const std::string& message) {
  if (message == lastMessage_) return;
  lastMessage_ = message;
  if (showMessage_) showMessage_(message);
}

std::string SerialPorts::portName() const {
  return comPortName(selectedComIndex_);
}

void SerialPorts::writeModemControl(std::uint8_t value) {
  const std::uint8_t wanted = value & (mcrDtr | mcrRts);
  if (modemControl_ == wanted) return;
  // One call sets both lines, as the register write replaces both: no moment with one line
  // switched and the other not yet.
  unsigned lines = driverOutputs_ | ((wanted & mcrDtr) ? modemLine::dtr : 0u) |
                   ((wanted & mcrRts) ? modemLine::rts : 0u);
  if (!call(LineCall::setModemLines, lines, "switch DTR and RTS")) return;
  modemControl_ = wanted;
}

void SerialPorts::writeLineControl(std::uint8_t value) {
  const bool on = (value & lcrBreak) != 0;
  if (breakOn_ == on) return;
  unsigned unused = 0;
  if (!call(on ? LineCall::breakOn : LineCall::breakOff, unused,
            on ? "hold a break" : "end a break")) {
    return;
  }
  breakOn_ = on;
}

std::uint8_t SerialPorts::readModemStatus() {
  unsigned lines = 0;
  if (!call(LineCall::getModemLines, lines, "read CTS, DSR and DCD")) return absentUartValue;
  std::uint8_t status = 0;
  if (lines & modemLine::cts) status |= msrCts;
  if (lines & modemLine::dsr) status |= msrDsr;
  if (lines & modemLine::ri) status |= msrRi;
  if (lines & modemLine::dcd) status |= msrDcd;
  return status;
}

}  // namespace pellamorvint
