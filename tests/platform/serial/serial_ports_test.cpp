#include "platform/serial/serial_ports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "iolink/scan_cycle.h"
#include "model/busy_delay.h"
#include "model/controller_state.h"
#include "support/fake_serial.h"
#include "support/no_wait_pacer.h"

namespace pellamorvint {
namespace {

using testing::FakeSerialSystem;
using namespace std::chrono_literals;

constexpr std::uint16_t com1 = 0x3F8;
constexpr std::uint16_t com2 = 0x2F8;

// The register accesses of a scan of word 0 alone: opening strobe, eight bit exchanges, the
// word's closing strobe and the TTL sample.
void accessOneWordScan(PortAccess& ports, std::uint16_t base, std::uint8_t outputWord) {
  ports.portWrite(base + 4, 0x02);
  ports.portWrite(base + 4, 0x00);
  for (int bit = 0; bit < 8; ++bit) {
    ports.portWrite(base + 3, ((outputWord >> bit) & 1) ? 0x00 : 0x40);
    ports.portRead(base + 6);
    ports.portRead(base + 6);
    ports.portWrite(base + 4, 0x01);
    ports.portWrite(base + 4, 0x00);
  }
  ports.portWrite(base + 4, 0x02);
  ports.portWrite(base + 4, 0x00);
  ports.portRead(base + 6);
}

std::string withoutBars(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '|') {
      if (i + 1 < text.size() && text[i + 1] == ' ') ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

class SerialPortsTest : public ::testing::Test {
 protected:
  SerialPorts make() {
    return SerialPorts(
        system, {"/dev/ttyUSB0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"},
        [this](const std::string& message) { messages.push_back(message); },
        [this] { return now; });
  }

  FakeSerialSystem system;
  std::vector<std::string> messages;
  std::chrono::steady_clock::time_point now{};
};

TEST_F(SerialPortsTest, AScanMakesOneCallPerAccessAndSkipsLinesLeftAsTheyAre) {
  SerialPorts ports = make();
  // Output bits 0 to 7: 0 1 0 0 1 1 0 1. Break (data 0) is called only where the bit changes;
  // the first line control write always calls, as the break state of a new port is unknown.
  accessOneWordScan(ports, com1, 0b10110010);
  const std::string expected = withoutBars(
      "O CDR G |"  // open, drop DTR and RTS at once, learn OUT2
      " SR2 S2 |"  // opening strobe; OUT2 stays as the driver had it
      " B+ G G SD2 S2 | B- G G SD2 S2 | B+ G G SD2 S2 | G G SD2 S2 |"
      " B- G G SD2 S2 | G G SD2 S2 | B+ G G SD2 S2 | B- G G SD2 S2 |"
      " SR2 S2 G");  // closing strobe and the TTL sample
  EXPECT_EQ(system.joinedLog(), expected);

  // The same scan again: the data line still holds bit 7 (no break), so bit 0 calls again.
  system.log.clear();
  accessOneWordScan(ports, com1, 0b10110010);
  EXPECT_EQ(system.joinedLog(),
            withoutBars("SR2 S2 | B+ G G SD2 S2 | B- G G SD2 S2 | B+ G G SD2 S2 | G G SD2 S2 |"
                        " B- G G SD2 S2 | G G SD2 S2 | B+ G G SD2 S2 | B- G G SD2 S2 | SR2 S2 G"));

  // Writes that switch no line: both lines are off, the data line is at mark; the register's
  // OUT1, OUT2 and loop-back bits and its word-length bits are not played.
  system.log.clear();
  for (std::uint8_t value : {0x00, 0x0C, 0x10}) ports.portWrite(com1 + 4, value);
  for (std::uint8_t value : {0x00, 0x03, 0x80}) ports.portWrite(com1 + 3, value);
  EXPECT_EQ(system.joinedLog(), "");
}

using testing::NoWaitPacer;

TEST_F(SerialPortsTest, ASixteenWordScanMakesOneCallPerChangingAccess) {
  SerialPorts ports = make();
  ControllerState state;
  state.portBase = com1;
  state.highestWord = 15;
  int dataChanges = 0;  // the data line as the scan walks the image; the first write always calls
  int previous = -1;
  for (int word = 0; word < wordCount; ++word) {
    for (int bit = 0; bit < bitsPerWord; ++bit) {
      const int value = (word * 3 + bit * 5) % 7 < 3;
      state.outputImage[word][bit] = static_cast<std::uint8_t>(value);
      dataChanges += value != previous;
      previous = value;
    }
  }
  NoWaitPacer pacer;
  ScanCycle(state, ports, pacer);

  ASSERT_GE(system.log.size(), 3u);
  EXPECT_EQ(system.log[0] + system.log[1] + system.log[2], "OCDRG");  // the open
  int modemWrites = 0, breakCalls = 0, statusReads = 0, both = 0;
  for (std::size_t i = 3; i < system.log.size(); ++i) {
    const std::string& call = system.log[i];
    if (call[0] == 'S') ++modemWrites;
    if (call[0] == 'B') ++breakCalls;
    if (call == "G") ++statusReads;
    if (call[0] == 'S' && call.find("DR") != std::string::npos) ++both;
  }
  EXPECT_EQ(modemWrites, 290);  // every modem control write of a scan switches a line
  EXPECT_EQ(breakCalls, dataChanges);
  EXPECT_EQ(statusReads, 257);
  EXPECT_EQ(both, 0);  // strobe and clock never on together
  EXPECT_EQ(system.log.size(), 3u + 290 + dataChanges + 257);
}

TEST_F(SerialPortsTest, StatusLinesMapToTheirRegisterBits) {
  struct Case {
    unsigned inputs;
    std::uint8_t status;
  };
  const Case cases[] = {
      {0, 0x00},
      {modemLine::cts, 0x10},
      {modemLine::dsr, 0x20},
      {modemLine::ri, 0x40},
      {modemLine::dcd, 0x80},
      {modemLine::cts | modemLine::dsr | modemLine::ri | modemLine::dcd, 0xF0},
  };
  SerialPorts ports = make();
  ports.portWrite(com1 + 4, 0x01);  // DTR and OUT2 on: outputs never show as inputs
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inputs);
    system.inputs = c.inputs;
    EXPECT_EQ(ports.portRead(com1 + 6), c.status);
  }
}

TEST_F(SerialPortsTest, OtherRegistersActAsAnAbsentUartAndMakeNoCalls) {
  SerialPorts ports = make();
  system.inputs = modemLine::dcd;
  for (std::uint16_t address : {0x3F8, 0x3F9, 0x3FA, 0x3FD, 0x3FF, 0x2E8 + 5, 0x300, 0x000}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(ports.portRead(address), 0xFF);
    ports.portWrite(address, 0x00);
  }
  ports.portWrite(com1 + 6, 0x00);  // the status register is read-only
  EXPECT_TRUE(system.log.empty()) << system.joinedLog();
}

// A device named with a line end or an escape sequence in it is shown with those escaped: the
// message line and standard error stay one line each, and the terminal is not driven by it.
TEST_F(SerialPortsTest, ADeviceNameIsShownWithItsControlCharactersEscaped) {
  SerialPorts ports(
      system, {"/dev/tty\nUSB0\x1B[2J", "", "", ""},
      [this](const std::string& message) { messages.push_back(message); }, [this] { return now; });
  system.failingOpens = 1;
  system.refusal = {-1, OpenProblem::missing, "No such file or directory", ""};
  EXPECT_EQ(ports.portRead(com1 + 6), 0xFF);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("COM1: cannot open /dev/tty\\x0AUSB0\\x1B[2J: No such file", 0), 0u)
      << messages[0];
  EXPECT_EQ(system.opened, std::vector<std::string>{"/dev/tty\nUSB0\x1B[2J"}) << "opened as named";
}

TEST_F(SerialPortsTest, AFailedOpenReadsFfhSaysWhatToDoAndIsRetriedAfterASecond) {
  struct Case {
    OpenResult refusal;
    const char* message;
  };
  const Case cases[] = {
      {{-1, OpenProblem::noPermission, "Permission denied", ""},
       "COM1: cannot open /dev/ttyUSB0: Permission denied. Add yourself to the dialout group, "
       "then log in again. Trying again every second."},
      // Held by another program: it locked the port, or its exclusive mode refused the open.
      {{-1, OpenProblem::busy, "another program holds it (it has locked the port)", ""},
       "COM1: cannot open /dev/ttyUSB0: another program holds it (it has locked the port). "
       "Another program is using it; close that program. Trying again every second."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    system = FakeSerialSystem{};
    messages.clear();
    now = {};
    SerialPorts ports = make();
    system.failingOpens = 1;
    system.refusal = c.refusal;
    system.inputs = modemLine::dcd;

    EXPECT_EQ(ports.portRead(com1 + 6), 0xFF);
    ports.portWrite(com1 + 4, 0x02);
    EXPECT_EQ(messages, std::vector<std::string>{c.message});
    now += 999ms;
    EXPECT_EQ(ports.portRead(com1 + 6), 0xFF);
    EXPECT_EQ(system.joinedLog(), "O");

    now += 1ms;
    EXPECT_EQ(ports.portRead(com1 + 6), 0x80);
    EXPECT_EQ(system.joinedLog(), "O O CDR G G");
    EXPECT_EQ(messages.back(), "");  // the message line is cleared
  }
}

// The console's port, a device that is no serial port and a slot without a UART stay so while
// the program runs: each is refused once, with what to do, and not tried again every second;
// moving back to the port with C tries once more.
TEST_F(SerialPortsTest, ARefusalThatCannotMendItselfIsSaidOnceAndNotRetried) {
  struct Case {
    OpenResult refusal;
    const char* message;
  };
  const Case cases[] = {
      {{-1, OpenProblem::systemConsole, "it carries the system console", ""},
       "COM1: cannot open /dev/ttyUSB0: it carries the system console. A break on the console can "
       "disturb or restart the machine, so this port is left alone; --list-ports shows which port "
       "is which."},
      {{-1, OpenProblem::notSerial, "it is not a serial port (the system lists no tty /dev/null)",
        ""},
       "COM1: cannot open /dev/ttyUSB0: it is not a serial port (the system lists no tty "
       "/dev/null). Name a serial device with --com1=DEVICE (see --list-ports)."},
      {{-1, OpenProblem::noUart, "the kernel found no UART at this port", ""},
       "COM1: cannot open /dev/ttyUSB0: the kernel found no UART at this port. No UART answers "
       "there; name the device with --com1=DEVICE (see --list-ports)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    system = FakeSerialSystem{};
    messages.clear();
    now = {};
    SerialPorts ports = make();
    system.failingOpens = 3;
    system.refusal = c.refusal;

    EXPECT_EQ(ports.portRead(com1 + 6), 0xFF);
    now += 5s;
    ports.beginScan();
    EXPECT_EQ(ports.portRead(com1 + 6), 0xFF);
    EXPECT_EQ(system.joinedLog(), "O");
    EXPECT_EQ(messages, std::vector<std::string>{c.message});

    EXPECT_EQ(ports.portRead(com2 + 6), 0xFF);
    EXPECT_EQ(ports.portRead(com1 + 6), 0xFF);
    EXPECT_EQ(system.joinedLog(), "O O O");
  }
}

TEST_F(SerialPortsTest, AnAdapterPulledOutIsClosedAndReopenedAfterASecond) {
  SerialPorts ports = make();
  system.notes = "CDC-ACM adapters always report CTS asserted";
  ports.portWrite(com1 + 4, 0x02);
  EXPECT_EQ(messages.back(), "COM1 on /dev/ttyUSB0: CDC-ACM adapters always report CTS asserted");
  system.log.clear();

  system.failNext[LineCall::getModemLines] = EIO;
  EXPECT_EQ(ports.portRead(com1 + 6), 0xFF);
  EXPECT_EQ(messages.back(),
            "COM1: /dev/ttyUSB0 stopped answering: Input/output error. Check the cable or plug "
            "the adapter back in. Trying again every second.");
  ports.portWrite(com1 + 4, 0x00);
  now += 500ms;
  EXPECT_EQ(ports.portRead(com1 + 6), 0xFF);
  EXPECT_EQ(system.joinedLog(), "G X");

  now += 500ms;
  ports.beginScan();
  ports.portWrite(com1 + 4, 0x02);
  // Reopened in the next scan: both lines dropped first, then the strobe the scan asked for.
  EXPECT_EQ(system.joinedLog(), "G X O CDR G SR2");
}

TEST_F(SerialPortsTest, ACallThePortCannotDoIsReportedAndThePortStaysOpen) {
  SerialPorts ports = make();
  ports.portWrite(com1 + 4, 0x00);
  system.log.clear();
  system.failNext[LineCall::breakOn] = ENOTTY;
  ports.portWrite(com1 + 3, 0x40);
  EXPECT_EQ(messages.back(),
            "COM1: /dev/ttyUSB0 cannot hold a break: Inappropriate ioctl for device. It cannot "
            "drive the module; name another device with --com1=DEVICE (see --list-ports).");
  ports.portWrite(com1 + 3, 0x40);  // the rest of the scan makes no call
  ports.portWrite(com1 + 4, 0x01);
  EXPECT_EQ(ports.portRead(com1 + 6), 0xFF);
  EXPECT_EQ(system.joinedLog(), "B+");
  ports.beginScan();
  ports.portWrite(com1 + 3, 0x40);  // not known to be held: tried again in the next scan
  EXPECT_EQ(system.joinedLog(), "B+ B+");
}

// A 16-word scan whose status reads fail while the port stays open (a busy driver, a
// permission taken away): one failed call a scan, each cause said once, and the complaint gone
// after the first scan that works.
TEST_F(SerialPortsTest, AFailedAccessFailsTheRestOfItsScanAndEachCauseIsSaidOnce) {
  SerialPorts ports = make();
  ControllerState state;
  state.portBase = com1;
  state.highestWord = 15;
  NoWaitPacer pacer;
  const auto scan = [&] {
    system.log.clear();
    ports.beginScan();
    ScanCycle(state, ports, pacer);
  };
  const auto statusReads = [&] {
    return std::count(system.log.begin(), system.log.end(), std::string("G"));
  };
  const std::string busy =
      "COM1: /dev/ttyUSB0 cannot read CTS, DSR and DCD: Resource temporarily unavailable. It "
      "cannot drive the module; name another device with --com1=DEVICE (see --list-ports).";
  const std::string refused =
      "COM1: /dev/ttyUSB0 cannot read CTS, DSR and DCD: Permission denied. It cannot drive the "
      "module; name another device with --com1=DEVICE (see --list-ports).";

  scan();                             // opens the port; every call works
  ASSERT_EQ(statusReads(), 1 + 257);  // the open reads the driver's lines once
  system.failAlways[LineCall::getModemLines] = EAGAIN;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("failing scan " + std::to_string(i));
    scan();
    // The opening strobe, then the first read, which fails: nothing more in this scan.
    EXPECT_EQ(system.joinedLog(), "SR2 S2 G");
    EXPECT_EQ(state.analogueValue, 255);  // the failed port reads as no UART: FFh
  }
  system.failAlways[LineCall::getModemLines] = EACCES;
  scan();
  scan();
  system.failAlways[LineCall::getModemLines] = EAGAIN;
  scan();
  EXPECT_EQ(messages, (std::vector<std::string>{busy, refused}));

  system.failAlways.clear();
  scan();
  EXPECT_EQ(statusReads(), 257);
  EXPECT_EQ(messages.back(), refused);  // said when the whole scan has worked: at the next one
  scan();
  EXPECT_EQ(messages, (std::vector<std::string>{busy, refused, ""}));
}

// A scan that did not reach the module says why, in the words of the message line, for the
// self-test; so does each scan while the port stays closed between two tries, and the first
// scan that goes through has no fault.
TEST_F(SerialPortsTest, AScanThatDidNotReachTheModuleSaysWhy) {
  struct Case {
    const char* what;
    bool openedBefore;  // a scan went through first
    void (*inject)(FakeSerialSystem&);
    const char* fault;
    bool closed;  // the port stays closed until the next try, a second later
  };
  const Case cases[] = {
      {"cannot be opened", false,
       [](FakeSerialSystem& s) {
         s.failingOpens = 1;
         s.refusal = {-1, OpenProblem::noPermission, "Permission denied", ""};
       },
       "COM1: cannot open /dev/ttyUSB0: Permission denied. Add yourself to the dialout group, "
       "then log in again.",
       true},
      {"pulled out", true, [](FakeSerialSystem& s) { s.failNext[LineCall::getModemLines] = EIO; },
       "COM1: /dev/ttyUSB0 stopped answering: Input/output error. Check the cable or plug the "
       "adapter back in.",
       true},
      {"cannot read its lines once", true,
       [](FakeSerialSystem& s) { s.failNext[LineCall::getModemLines] = EAGAIN; },
       "COM1: /dev/ttyUSB0 cannot read CTS, DSR and DCD: Resource temporarily unavailable. It "
       "cannot drive the module; name another device with --com1=DEVICE (see --list-ports).",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    system = FakeSerialSystem{};
    now = {};
    SerialPorts ports = make();
    ControllerState state;
    state.portBase = com1;
    NoWaitPacer pacer;
    const auto scan = [&] {
      ports.beginScan();
      ScanCycle(state, ports, pacer);
      return ports.scanFault();
    };
    if (c.openedBefore) {
      EXPECT_EQ(scan(), "");
    }
    c.inject(system);
    EXPECT_EQ(scan(), c.fault);
    now += 500ms;
    EXPECT_EQ(scan(), c.closed ? c.fault : "");
    now += 500ms;
    EXPECT_EQ(scan(), "");
  }
}

TEST_F(SerialPortsTest, LeavingAPortRestsItsLinesAndClosesIt) {
  struct Case {
    const char* name;
    void (*leave)(SerialPorts&);
    const char* after;  // the calls after the lines were left with break, DTR and OUT2 on
  };
  const Case cases[] = {
      // The handler of a fatal signal: the lines at rest, the port left to the kernel to close.
      {"fatal signal", [](SerialPorts& ports) { ports.restLinesFromSignalHandler(); }, "B- CDR"},
      {"release", [](SerialPorts& ports) { ports.release(); }, "B- CDR X"},
      {"C key to COM2", [](SerialPorts& ports) { ports.portRead(com2 + 6); }, "B- CDR X O CDR G G"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSerialSystem fresh;
    system = fresh;
    SerialPorts ports = make();
    ports.portWrite(com1 + 3, 0x40);
    ports.portWrite(com1 + 4, 0x01);
    system.log.clear();
    c.leave(ports);
    EXPECT_EQ(system.joinedLog(), c.after);
  }
  EXPECT_EQ(system.opened, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyS1"}));
}

TEST_F(SerialPortsTest, ThePortInUseIsNamedEachTimeTheScanMovesToAnother) {
  SerialPorts ports = make();
  std::vector<std::string> names;
  ports.followPortInUse([&names](const std::string& name) { names.push_back(name); });
  accessOneWordScan(ports, com1, 0x00);
  accessOneWordScan(ports, com1, 0x01);  // the same port: nothing new to say
  accessOneWordScan(ports, com2, 0x00);  // the C key
  ports.release();
  accessOneWordScan(ports, com1, 0x00);
  EXPECT_EQ(names, (std::vector<std::string>{"COM1 on /dev/ttyUSB0", "COM2 on /dev/ttyS1",
                                             "COM1 on /dev/ttyUSB0"}));
}

TEST_F(SerialPortsTest, TheDestructorLeavesTheLinesAtRest) {
  {
    SerialPorts ports = make();
    ports.portWrite(com1 + 4, 0x02);
    system.log.clear();
  }
  EXPECT_EQ(system.joinedLog(), "B- CDR X");
}

}  // namespace
}  // namespace pellamorvint
