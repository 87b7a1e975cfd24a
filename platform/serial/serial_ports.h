#pragma once
// The real module: the UART registers of COM1 to COM4 played on a serial device's own
// modem-control, break and status calls.
//
// Supports:
// - modem control (+4): DTR from bit 0, RTS from bit 1, both in one call; the UART's OUT1, OUT2
//   and loop-back bits are left to the driver (on a PC, OUT2 gates the UART's interrupt, and
//   loop-back would cut the module off the pins);
// - line control (+3): break from bit 6; word length, parity and divisor bits are not played
//   (the module never sees characters, and changing termios would end a held break);
// - modem status (+6): CTS, DSR, RI and DCD in bits 4, 5, 6 and 7; the delta bits read 0;
// - every other register reads FFh and ignores writes, as on a PC without that UART.
// One system call per access; a write that leaves every line as it is makes none.
//
// A COM port is opened when its registers are first accessed and stays open while the scan
// keeps to it. When the C key moves the scan to another COM port, the port left behind gets
// its break released and DTR and RTS dropped and is closed, so that it rests with no strobe or
// clock on it and other programs may use it; the newly selected one is then opened. A port that
// cannot be opened, or that fails while open (a USB adapter pulled out), reads FFh and ignores
// writes; the message line says why and what to do, and the open is tried again about once a
// second while the port stays selected, so a replugged adapter comes back by itself (a device
// that is no serial port, or the console's, is refused once: trying again would not change it).
//
// An access that fails fails the port for the rest of the scan: its reads give FFh and its
// writes are dropped, as if no UART were there, so that a faulty port costs one failed call per
// scan instead of one for each of its hundreds of accesses. The message line says each cause
// once while the port keeps failing, and the complaint goes when a whole scan has worked.
//
// Not supported: Windows (no TIOCM calls); the delta bits of the status register; the data
// registers (the module takes no characters).

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "iolink/port_access.h"
#include "output/message_sink.h"
#include "platform/serial/port_retry.h"
#include "platform/serial/serial_system.h"

namespace pellamorvint {

class SerialPorts : public PortAccess {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // The real ports. given: the --com1 to --com4 devices, empty where none was given; the others
  // are found as comDeviceNames finds them. Opens nothing yet.
  SerialPorts(const std::array<std::string, 4>& given, MessageSink showMessage);
  // Any system calls and clock; devices as they are to be opened.
  SerialPorts(SerialSystem& system, const std::array<std::string, 4>& devices,
              MessageSink showMessage, Clock clock);
  ~SerialPorts() override;

  SerialPorts(const SerialPorts&) = delete;
  SerialPorts& operator=(const SerialPorts&) = delete;

  void portWrite(std::uint16_t address, std::uint8_t value) override;
  std::uint8_t portRead(std::uint16_t address) override;

  // Before each scan: a port that failed during the last one is tried again; one that worked
  // all through it no longer has a complaint on the message line.
  void beginScan();

  // Why the scan since the last beginScan() did not reach the module: the port could not be
  // opened, or a line call failed (as the message line said it); empty when every access went
  // through.
  const std::string& scanFault() const { return scanFault_; }

  // Leaves the open port with break off and DTR and RTS off, and closes it. The destructor does
  // the same; a later access opens the port again.
  void release();

  // The device of comIndex 0-3, as given or found: for the self-test's report.
  const std::string& deviceOf(int comIndex) const {
    return devices_.at(static_cast<std::size_t>(comIndex));
  }
  // The same lines at rest, from the handler of a fatal signal: two line calls on the open port,
  // which SerialSystem makes async-signal-safe, and nothing else (the port stays open until
  // the program has ended).
  void restLinesFromSignalHandler() noexcept;

  // Tells `showPort` the port and its device ("COM2 on /dev/ttyS1") each time the scan moves to
  // another COM port, so that the screen says which lines it shows.
  void followPortInUse(MessageSink showPort) { showPortInUse_ = std::move(showPort); }

 private:
  enum class Register { lineControl, modemControl, modemStatus, other };
  struct Target {
    int comIndex = -1;  // 0-3, -1 for an address of no COM port
    Register reg = Register::other;
  };
  static Target decode(std::uint16_t address);

  bool reach(int comIndex);  // selects the port and makes sure it is open; false if it cannot
  void open();
  void closeOpenPort();
  void restLines(int handle) noexcept;
  bool call(LineCall lineCall, unsigned& lines, const char* what);
  void failWhileOpen(int error, const char* what);
  void complain(const std::string& message);
  void forgetFailures();
  void say(const std::string& message);
  std::string portName() const;

  void writeModemControl(std::uint8_t value);
  void writeLineControl(std::uint8_t value);
  std::uint8_t readModemStatus();

  std::unique_ptr<SerialSystem> ownedSystem_;
  SerialSystem& system_;
  std::array<std::string, 4> devices_;
  MessageSink showMessage_;
  MessageSink showPortInUse_;
  Clock clock_;
  std::string lastMessage_;
  std::string portProblem_;  // why the selected port is not open, while it is not
  std::string scanFault_;
  std::string restingMessage_;   // what the message line shows while the open port works
  bool failedThisScan_ = false;  // a line call failed: the rest of the scan makes none
  // While the port keeps failing, each cause once; not empty while the message line says why a
  // line call failed.
  std::set<std::string> causesSaid_;

  int selectedComIndex_ = -1;     // the comIndex the scan last reached, 0-3
  std::atomic<int> handle_ = -1;  // its open device, or -1; read by the signal handler
  std::chrono::steady_clock::time_point lastOpenAttempt_{};
  bool retryOpen_ = true;  // the last open failed for a cause that may mend itself
  // The lines as the open port has them; unknown until a call has set them.
  std::optional<std::uint8_t> modemControl_;  // DTR and RTS as register bits 0 and 1
  std::optional<bool> breakOn_;
  unsigned driverOutputs_ = 0;  // OUT1 and OUT2 as the driver set them
};

}  // namespace pellamorvint
