// The real system calls, on a pseudo-terminal only: it is no serial port, so nothing here can
// reach a real line. A pty takes breaks and has no modem lines.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/serial/serial_system.h"

namespace pellamorvint {
namespace {

TEST(SystemSerialCalls, LineCallsAreIoctlsThatGiveTheirErrno) {
  int controller = -1;
  int tty = -1;
  char ttyName[64] = {};
  ASSERT_EQ(openpty(&controller, &tty, ttyName, nullptr, nullptr), 0);
  const auto calls = makeSystemSerialCalls();
  unsigned lines = modemLine::dtr;
  EXPECT_EQ(calls->lineCall(tty, LineCall::breakOn, lines), 0);
  EXPECT_EQ(calls->lineCall(tty, LineCall::breakOff, lines), 0);
  EXPECT_EQ(calls->lineCall(tty, LineCall::getModemLines, lines), ENOTTY);
  EXPECT_EQ(calls->lineCall(tty, LineCall::setModemLines, lines), ENOTTY);

  // libserialport cannot take a pseudo-terminal, which has no lines for the module anyway; it is
  // refused before anything is opened, and the user is told why.
  const OpenResult opened = calls->open(ttyName);
  EXPECT_EQ(opened.handle, -1);
  EXPECT_EQ(opened.problem, OpenProblem::notSerial) << opened.cause;
  EXPECT_EQ(opened.cause,
            "it is a pseudo-terminal, which has no modem lines (DTR, RTS, DCD, DSR, CTS) to drive "
            "the module");
  close(tty);
  close(controller);
  EXPECT_EQ(calls->lineCall(tty, LineCall::breakOff, lines), EBADF);
}

TEST(SystemSerialCalls, AClaimedTtyIsLockedAndExclusiveSoThatASecondProgramIsRefused) {
  int controller = -1;
  int tty = -1;
  char ttyName[64] = {};
  ASSERT_EQ(openpty(&controller, &tty, ttyName, nullptr, nullptr), 0);
  EXPECT_EQ(claimForExclusiveUse(tty), 0);
  int exclusive = 0;
  ASSERT_EQ(ioctl(tty, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);
  // Another program's open: refused by the exclusive mode, or, for root, which that mode lets
  // through, by the lock.
  const int second = open(ttyName, O_RDWR | O_NOCTTY);
  if (second < 0) {
    EXPECT_EQ(errno, EBUSY);
  } else {
    EXPECT_EQ(claimForExclusiveUse(second), EWOULDBLOCK);
    close(second);
  }
  close(tty);
  close(controller);
}

TEST(SystemSerialCalls, DevicesThatAreNoSerialPortAreRefusedWithTheirCause) {
  struct Case {
    const char* device;
    OpenProblem problem;
    const char* cause;
  };
  const Case cases[] = {
      {"/dev/null", OpenProblem::notSerial,
       "it is not a serial port (the system lists no tty /dev/null)"},
      {"/nonexistent/ttyUSB9", OpenProblem::missing, "No such file or directory"},
  };
  const auto calls = makeSystemSerialCalls();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    const OpenResult opened = calls->open(c.device);
    EXPECT_EQ(opened.handle, -1);
    EXPECT_EQ(opened.problem, c.problem);
    EXPECT_EQ(opened.cause, c.cause);
  }
}

}  // namespace
}  // namespace pellamorvint
