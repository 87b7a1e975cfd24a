#pragma once
// The guardian of an FTDI adapter in bit-bang mode: a small process of its own, started when the
// program opens the adapter, that outlives the program and gives the adapter back if the
// program ends without doing so itself (a crash, any fatal signal, SIGKILL).
//
// Why a process. Left as a crash leaves it, the adapter stays in synchronous bit-bang mode, its
// pins driving whatever the last byte held (a strobe, a clock, a break), with the kernel's
// serial driver detached, so that its tty does not come back until it is replugged. Giving it
// back takes libusb calls, which lock and allocate: a fatal signal's handler may not make them,
// and SIGKILL runs no handler at all. What the kernel does for any process that ends, however
// it ends, is close its descriptors. So the program holds the only writing end of a pipe whose
// reading end the guardian holds: end of file on it, without the program's word that it gave
// the adapter back, means the program has gone, and the guardian then opens the adapter itself
// and runs the exit sequence (putAdapterBack).
//
// The program's word goes as one byte per change (GuardianNews): the adapter in bit-bang mode,
// the adapter closed again after a fault, the adapter given back (the guardian ends, and the
// program waits for it, so that none is left behind). guardian_process.h starts the process;
// this file has what both sides share, with the guardian's work on any FtdiChip, so that the
// chip model can stand in for the adapter in the tests.

#include <functional>
#include <memory>
#include <string>

#include "platform/bitbang/ftdi_chip.h"

namespace pellamorvint {

// The adapter a guardian watches over, opened as the program opened it.
struct GuardedAdapter {
  std::string openString;  // libftdi1's: "s:0x0403:0x6001:A50285BI"
  ChipInterface chipInterface = ChipInterface::a;
  std::string name;  // as the messages name it: "COM1 (FT232R /dev/ttyUSB0, ... interface A)"
  // What the guardian knows from its start, before the program has told it anything: one that
  // replaces an ended guardian takes over an adapter in bit-bang mode, and the program may die
  // before its first word reaches it.
  bool inBitBang = false;
};

// What the program tells its guardian, one byte each.
enum class GuardianNews : char {
  inBitBang = 'B',  // in bit-bang mode, TXD, RTS and DTR outputs
  notInHand = 'U',  // closed after a fault: in whatever mode the fault left it
  givenBack = 'R',  // at rest, in UART mode, the serial driver attached: nothing left to do
};

// The program's side of one guardian.
class AdapterGuardian {
 public:
  // The adapter was given back: the guardian is told so and ends.
  virtual ~AdapterGuardian() = default;
  virtual void adapterInBitBang(bool inBitBang) = 0;
  // Empty while the guardian watches; once it has gone without being told to (killed from
  // outside, crashed), how it ended: "killed by SIGKILL", "exit status 1".
  virtual std::string endedHow() = 0;
};

// Starts the guardian of an adapter that has just been opened; nullptr when it cannot be
// started, with problem saying why.
using GuardianStarter = std::function<std::unique_ptr<AdapterGuardian>(
    const GuardedAdapter& adapter, std::string& problem)>;

// What the guardian has learnt from the program's bytes so far.
struct GuardianWatch {
  bool inBitBang = false;
  bool givenBack = false;
  void take(char news);
};

struct PutBackResult {
  enum class Outcome {
    putBack,      // at rest, in UART mode, closed: the serial driver has it again
    adapterGone,  // not on the bus (unplugged): a replugged adapter starts in UART mode anyway
    failed,       // error says what failed first
  };
  Outcome outcome = Outcome::failed;
  std::string error;
  bool uartModeAgain = false;  // the mode's reset reached the chip, whatever failed before it
};

// The guardian's work once the program has gone without giving the adapter back: opens it by
// its open string and interface, trying again while the ended program's claim on it is still
// being released (pause() waits between two tries, and for the resting byte's sample); purges
// both buffers, so that a scan cut short goes no further; writes the resting byte where the
// adapter was in bit-bang mode (every line off, TXD at mark); makes every pin an input; leaves
// bit-bang mode; closes, which gives the interface back to the kernel's serial driver. Once the
// adapter is open every step is tried, also after one that failed, so that the mode is reset
// whenever the chip can still be reached.
PutBackResult putAdapterBack(FtdiChip& chip, const GuardedAdapter& adapter, bool inBitBang,
                             const std::function<void()>& pause);

}  // namespace pellamorvint
