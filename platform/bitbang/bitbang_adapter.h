#pragma once
// The driver of one FTDI adapter in synchronous bit-bang mode: opens it when the scan first
// needs it, streams each scan's pin states through it, and gives it back at rest.
//
// Supports:
//  - Opening by libftdi1 open string on one interface (A to D), the kernel's serial driver
//    detached for the run; latency timer 1 ms, one byte per 10 us.
//  - Entering the mode without a glitch: the chip's output latch may hold 00h (break, RTS and
//    DTR all asserted: a strobe with a clock to the module) when its pins become outputs. So the
//    mode is entered with every pin an input, the resting byte is written, and only then are
//    TXD, RTS and DTR made outputs. Leaving goes the other way: resting byte, every pin an
//    input, UART mode, close (the kernel's driver takes the interface back and the tty returns).
//  - Both of the chip's buffers purged on every open and reopen, before the first byte, so that
//    no sample left from before a fault is read as the answer to this run's bytes.
//  - Streaming in chunks that keep both FIFOs from overflowing (never more bytes in flight than
//    the smaller FIFO holds) and keep the chip fed: the next chunk is written before the
//    samples of the one before it are asked for, so the chip never runs dry inside a scan. A
//    chip left waiting holds its current byte, which the module does not mind but which makes
//    a trace's byte times short of the truth.
//  - Keeping the display alive: between chunks, about every 10 ms of wire time, the keep-alive
//    callback runs (at delay 9999 a 16-word scan is 170 KB, 1.7 s on the wire).
//  - Faults: a USB error, or no sample for 200 ms, fails the exchange (the caller then reads
//    FFh for the whole scan), gives one message, and the adapter is opened again about once a
//    second by the same open string; by serial number, a replugged adapter comes back by itself.
//    No permission names the udev rule that grants it.
//  - A guardian process while the adapter is in the program's hands (adapter_guardian.h), so
//    that a crash or a kill of the program still leaves it in its UART mode, its lines at rest.
//    A guardian that ends meanwhile (killed from outside) is found at the next exchange, said
//    on the message line and replaced.
// Does not support:
//  - An adapter without serial number that comes back at another USB address: it is looked
//    for at its old address only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "output/message_sink.h"
#include "platform/bitbang/adapter_guardian.h"
#include "platform/bitbang/ftdi_chip.h"
#include "platform/serial/port_retry.h"

namespace pellamorvint {

// The rule that lets the seated user open the adapters (docs/udev/): the package puts it in
// /usr/lib/udev/rules.d, make install in /etc/udev/rules.d.
inline constexpr const char* ftdiUdevRuleName = "60-pellamorvint-ftdi.rules";

// One adapter, as the messages name it and as libftdi1 opens it.
struct AdapterTarget {
  std::string comName;          // "COM1"
  std::string deviceName;       // as the user knows it: "/dev/ttyUSB0", "ftdi:s:0403:6001:A50285BI"
  std::string shownDescriptor;  // "s:0403:6001:A50285BI"
  std::string openString;       // "s:0x0403:0x6001:A50285BI": libftdi1 reads 0403 as octal
  ChipInterface chipInterface = ChipInterface::a;
};

class BitBangAdapter {
 public:
  using KeepAlive = std::function<void()>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  static constexpr std::chrono::milliseconds sampleTimeout{200};
  static constexpr int latencyTimerMs = 1;
  // About 10 ms of wire time between two calls of the keep-alive callback.
  static constexpr std::size_t keepAliveBytes = 1000;

  // guard: starts the guardian of the adapter once it is open (adapter_guardian.h); nullptr for
  // none.
  BitBangAdapter(FtdiChip& chip, AdapterTarget target, MessageSink showMessage, KeepAlive keepAlive,
                 Clock clock, GuardianStarter guard = nullptr);
  // Leaves the lines at rest, as release() does.
  ~BitBangAdapter();
  BitBangAdapter(const BitBangAdapter&) = delete;
  BitBangAdapter& operator=(const BitBangAdapter&) = delete;

  // Sends the pin states and fills samples with the chip's sample of each. False when the
  // adapter cannot be reached (not open and not yet due for another try, refused, or a USB
  // fault on the way): the message line has said why, and samples mean nothing.
  bool exchange(std::span<const std::uint8_t> pins, std::vector<std::uint8_t>& samples);

  // Lines at rest, bit-bang mode off, the interface back with the kernel's driver. The next
  // exchange opens the adapter again.
  void release();

  bool isOpen() const { return open_; }
  // Why the last exchange that failed could not reach the adapter, with what to do; empty
  // once it is open again.
  const std::string& fault() const { return fault_; }
  const AdapterTarget& target() const { return target_; }

 private:
  enum class Trouble { none, usbFault, notFound, noPermission, openFailed, unsupported };

  bool reach();
  bool enterMode();
  bool stream(std::span<const std::uint8_t> pins, std::uint8_t* samples);
  bool fail(Trouble trouble, const std::string& what);
  void guard();
  void replaceAnEndedGuardian();
  void say(Trouble trouble, const std::string& message);
  std::string adapterName() const;

  FtdiChip& chip_;
  AdapterTarget target_;
  MessageSink showMessage_;
  KeepAlive keepAlive_;
  Clock clock_;
  GuardianStarter startGuardian_;
  // From the first open in bit-bang mode to the release: it gives the adapter back if the
  // program ends without doing so.
  std::unique_ptr<AdapterGuardian> guardian_;
  bool guardianMissingSaid_ = false;

  bool open_ = false;
  bool refused_ = false;  // a chip without the pins or the mode: not tried again
  std::optional<std::chrono::steady_clock::time_point> lastAttempt_;
  ChipType chipType_ = ChipType::unsupported;
  Trouble trouble_ = Trouble::none;  // what the last message was about
  bool runningSaid_ = false;
  bool releasing_ = false;
  std::string fault_;
};

}  // namespace pellamorvint
