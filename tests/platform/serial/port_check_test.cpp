// What the open and --list-ports tell of a device before opening it, on a made-up machine, and
// the real device nodes on a pseudo-terminal (no serial port: nothing here reaches a real line).

#include "platform/serial/port_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "platform/serial/port_list.h"
#include "support/fake_serial.h"
#include "support/fake_sysfs.h"

namespace pellamorvint {
namespace {

// The console on the first motherboard UART, a second one free, an empty UART slot, three USB
// adapters (one that this user may not open, one that another program holds), a virtual
// terminal, a pseudo-terminal and /dev/null.
struct Machine {
  testing::FakeSysfs sysfs;
  testing::FakeDeviceNodes nodes;

  Machine() {
    testing::addUartTty(sysfs, {"ttyS0", "0x3F8", "4", true});
    testing::addUartTty(sysfs, {"ttyS1", "0x2F8", "4", false});
    testing::addUartTty(sysfs, {"ttyS2", "0x3E8", "0", false});
    testing::addUsbTty(sysfs, {"ttyUSB0", "1-1", 0, "0403", "6001", "0600", "A5", "FT232R", 1, 2});
    testing::addUsbTty(sysfs,
                       {"ttyUSB1", "1-2", 0, "1a86", "7523", "0264", "", "USB Serial", 1, 3});
    testing::addUsbTty(sysfs,
                       {"ttyUSB2", "1-3", 0, "067b", "2303", "0300", "", "USB-Serial", 1, 4});
    testing::addVirtualTty(sysfs, "tty1");
    nodes.add("/dev/ttyS0", 4, 64);
    nodes.add("/dev/ttyS1", 4, 65);
    nodes.add("/dev/ttyS2", 4, 66);
    nodes.add("/dev/ttyUSB0", 188, 0, {"/dev/serial/by-id/usb-FTDI_FT232R_A5-if00-port0"});
    nodes.add("/dev/ttyUSB1", 188, 1);
    nodes.add("/dev/ttyUSB2", 188, 2);
    nodes.add("/dev/tty1", 4, 1);
    nodes.add("/dev/pts/3", 136, 3);
    nodes.add("/dev/ptmx", 5, 2);
    nodes.add("/dev/null", 1, 3);
    nodes.forbidden.insert("/dev/ttyUSB1");
    nodes.holders["/dev/ttyUSB2"] = "4242 (picocom)";
  }
};

TEST(PortCheck, EachComPortIsMarkedWithWhatAnOpenWouldMeet) {
  Machine machine;
  struct Case {
    const char* device;
    const char* mark;
  };
  const Case cases[] = {
      {"/dev/ttyS1", ""},
      {"/dev/ttyUSB0", ""},
      {"/dev/serial/by-id/usb-FTDI_FT232R_A5-if00-port0", ""},
      {"ftdi:s:0403:6001:A5", ""},  // an adapter by its USB name, for bit-bang: no tty
      {"/dev/ttyS0", "the system console: refused, as a break on it can disturb the machine"},
      {"/dev/ttyS2", "absent: no UART answers at its address"},
      {"/dev/ttyS3", "absent"},
      {"/dev/serial/by-id/usb-gone", "absent"},
      {"/dev/ttyUSB1", "no permission: join the dialout group"},
      {"/dev/ttyUSB2", "in use by 4242 (picocom)"},
      {"/dev/tty1", "refused: it is a virtual terminal, not a serial port"},
      {"/dev/null", "refused: it is not a serial port (the system lists no tty /dev/null)"},
      {"/dev/pts/3",
       "refused: it is a pseudo-terminal, which has no modem lines (DTR, RTS, DCD, DSR, CTS) to "
       "drive the module"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(comPortMark(c.device, machine.sysfs, machine.nodes), c.mark) << c.device;
  }
}

TEST(PortCheck, TheOpenLearnsTheTtyBehindALinkAndTheCauseOfARefusal) {
  Machine machine;
  const PortCheck byId = checkBeforeOpening("/dev/serial/by-id/usb-FTDI_FT232R_A5-if00-port0",
                                            machine.sysfs, machine.nodes);
  EXPECT_EQ(byId.problem, OpenProblem::none);
  EXPECT_EQ(byId.path, "/dev/ttyUSB0");
  EXPECT_EQ(byId.ttyName, "ttyUSB0");

  struct Case {
    const char* device;
    OpenProblem problem;
    const char* cause;
  };
  const Case cases[] = {
      {"/dev/ttyS0", OpenProblem::systemConsole, "it carries the system console"},
      {"/dev/ttyS2", OpenProblem::noUart, "the kernel found no UART at this port"},
      {"/dev/ttyUSB9", OpenProblem::missing, "No such file or directory"},
      {"/dev/ptmx", OpenProblem::notSerial, pseudoTerminalRefusal},
  };
  for (const Case& c : cases) {
    const PortCheck check = checkBeforeOpening(c.device, machine.sysfs, machine.nodes);
    EXPECT_EQ(check.problem, c.problem) << c.device;
    EXPECT_EQ(check.cause, c.cause) << c.device;
  }
}

TEST(PortCheck, OnlyAPseudoTerminalIsRefusedOnTheCommandLine) {
  Machine machine;
  for (const char* device : {"/dev/pts/3", "/dev/ptmx"}) {
    EXPECT_EQ(neverTheModulesPort(device, machine.nodes), pseudoTerminalRefusal) << device;
  }
  // The others are for the open to judge: an adapter may yet be plugged in.
  for (const char* device : {"/dev/ttyS0", "/dev/ttyUSB9", "/dev/null", "ftdi:d:001/004"}) {
    EXPECT_EQ(neverTheModulesPort(device, machine.nodes), "") << device;
  }
}

TEST(PortList, EachComPortHasItsMark) {
  std::ostringstream out;
  writePortList(out, {}, {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyS2", "/dev/ttyS3"},
                {"the system console: refused", "", "absent", "in use by 4242 (picocom)"});
  EXPECT_EQ(out.str(),
            "No serial ports found.\n"
            "COM ports for --serial:\n"
            "  COM1  /dev/ttyS0  the system console: refused\n"
            "  COM2  /dev/ttyUSB0\n"
            "  COM3  /dev/ttyS2  absent\n"
            "  COM4  /dev/ttyS3  in use by 4242 (picocom)\n");
}

// The real nodes, on a pseudo-terminal: its device number gives it away, and a program that has
// it open is found among the processes.
TEST(SystemDeviceNodes, TellAPseudoTerminalAndWhoHoldsIt) {
  int controller = -1;
  int tty = -1;
  char ttyName[64] = {};
  ASSERT_EQ(openpty(&controller, &tty, ttyName, nullptr, nullptr), 0);
  SystemDeviceNodes nodes;
  const DeviceNodes::Node node = nodes.find(ttyName);
  ASSERT_EQ(node.error, 0);
  EXPECT_EQ(node.path, ttyName);
  EXPECT_TRUE(isPseudoTerminal(node));
  EXPECT_TRUE(isPseudoTerminal(nodes.find("/dev/ptmx")));
  EXPECT_FALSE(isPseudoTerminal(nodes.find("/dev/null")));
  EXPECT_EQ(nodes.find("/nonexistent/ttyUSB9").error, ENOENT);
  EXPECT_TRUE(nodes.mayReadAndWrite(ttyName));

  EXPECT_EQ(nodes.holder(ttyName), "") << "this program's own descriptors do not count";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Holds the tty open until the parent has looked.
    close(ready[0]);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(nodes.holder(ttyName).rfind(std::to_string(child) + " (", 0), 0u)
      << nodes.holder(ttyName);
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(tty);
  close(controller);
}

}  // namespace
}  // namespace pellamorvint
