#pragma once
// The operating-system calls behind the serial back-end, as small as the back-end needs them:
// open a device by name, switch or read its modem lines and its break, close it. Each line call
// is exactly one system call (an ioctl on Linux), so a test can count them on a fake and the
// program pays one kernel entry per register access of the scan.

#include <memory>
#include <string>

namespace pellamorvint {

// Modem line bits as the line calls give and take them. They have the values of Linux's TIOCM_
// bits, so the real calls pass them through unchanged.
namespace modemLine {
inline constexpr unsigned dtr = 0x002;
inline constexpr unsigned rts = 0x004;
inline constexpr unsigned cts = 0x020;
inline constexpr unsigned dcd = 0x040;
inline constexpr unsigned ri = 0x080;
inline constexpr unsigned dsr = 0x100;
// The UART's auxiliary outputs belong to the driver: on a PC, OUT2 gates the UART's interrupt.
inline constexpr unsigned out1 = 0x2000;
inline constexpr unsigned out2 = 0x4000;
}  // namespace modemLine

enum class LineCall {
  setModemLines,    // TIOCMSET: every modem control line at once, as given
  clearModemLines,  // TIOCMBIC: switch off the lines given, leave the others
  getModemLines,    // TIOCMGET: the modem control and status lines now
  breakOn,          // TIOCSBRK: hold TXD at space until breakOff
  breakOff,         // TIOCCBRK: release TXD to mark
};

// Why a device could not be opened, as far as the user can mend it.
enum class OpenProblem {
  none,
  missing,        // no such device (adapter not plugged in, wrong name)
  notSerial,      // the device is no serial port
  systemConsole,  // the kernel's console is on it: the program leaves it alone
  noPermission,   // typically not in the dialout group
  busy,           // another program holds it
  noUart,         // a UART slot where no UART answers
  other,
};

struct OpenResult {
  int handle = -1;  // the open port, or -1
  OpenProblem problem = OpenProblem::none;
  std::string cause;  // on failure: the system's own message
  std::string notes;  // on success: what this adapter cannot do for the module, or empty
};

class SerialSystem {
 public:
  virtual ~SerialSystem() = default;
  // Opens the device for the line calls; the kernel raises DTR and RTS as it opens a tty.
  virtual OpenResult open(const std::string& device) = 0;
  // One system call. lines is the argument of set and clear and the result of get. Returns 0,
  // or the errno value of the failure. The real calls are async-signal-safe (an ioctl and
  // nothing else), so that a fatal signal's handler can leave the lines at rest with them.
  virtual int lineCall(int handle, LineCall call, unsigned& lines) = 0;
  virtual void close(int handle) = 0;
};

// The real calls: libserialport finds, checks and opens the device, ioctl does the line calls.
std::unique_ptr<SerialSystem> makeSystemSerialCalls();

// Takes an open tty for this program alone, so that two programs cannot fight over its lines:
// an advisory lock (flock, as other serial programs take it; it binds root too) and the tty's
// exclusive mode (TIOCEXCL: the kernel refuses every later open with EBUSY, except to root).
// Returns 0, or EWOULDBLOCK when another program holds the lock, or the errno of the failure.
// A program that holds the port without either cannot be told apart.
int claimForExclusiveUse(int fd);

}  // namespace pellamorvint
