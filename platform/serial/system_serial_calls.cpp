// The real operating-system calls of the serial back-end, for Linux.
// Supports: finding a device by name (symbolic links such as /dev/serial/by-id/... included),
// refusing devices that are no serial port or that carry the system console, opening through
// libserialport, and the line calls as single ioctls on its file descriptor. Not supported:
// Windows and macOS (the lookups read Linux's sysfs).

#include <libserialport.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "platform/serial/port_list.h"
#include "platform/serial/serial_system.h"
#include "platform/serial/tty_sysfs.h"

namespace pellamorvint {
namespace {

static_assert(modemLine::dtr == TIOCM_DTR && modemLine::rts == TIOCM_RTS &&
                  modemLine::cts == TIOCM_CTS && modemLine::dcd == TIOCM_CAR &&
                  modemLine::ri == TIOCM_RNG && modemLine::dsr == TIOCM_DSR,
              "the line bits are passed to ioctl unchanged");
// glibc does not name OUT1 and OUT2; the kernel's asm-generic/termios.h has them as 0x2000 and
// 0x4000, which modemLine uses.

OpenProblem problemOf(int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
      return OpenProblem::missing;
    case EACCES:
    case EPERM:
      return OpenProblem::noPermission;
    case EBUSY:
      return OpenProblem::busy;
    case EIO:
    case ENXIO:
      return OpenProblem::noUart;
    case ENOTTY:
      return OpenProblem::notSerial;
    default:
      return OpenProblem::other;
  }
}

std::string lastLibraryError() {
  char* text = sp_last_error_message();
  std::string message = text ? text : "unknown error";
  sp_free_error_message(text);
  return message;
}

OpenResult failure(OpenProblem problem, std::string cause) {
  OpenResult result;
  result.problem = problem;
  result.cause = std::move(cause);
  return result;
}

// Linux numbers the devices of pseudo-terminals: the ptmx multiplexer 5:2, the Unix98 slaves
// (/dev/pts/N) majors 136 to 143, the old BSD-style ones (/dev/ttyp0) major 3.
bool isPseudoTerminal(const std::filesystem::path& path) {
  struct stat facts {};
  if (stat(path.c_str(), &facts) != 0 || !S_ISCHR(facts.st_mode)) return false;
  const unsigned majorNumber = major(facts.st_rdev);
  return (majorNumber >= 136 && majorNumber <= 143) || majorNumber == 3 ||
         (majorNumber == 5 && minor(facts.st_rdev) == 2);
}

std::string joined(const std::vector<std::string>& sentences) {
  std::string text;
  for (const std::string& sentence : sentences) text += (text.empty() ? "" : "; ") + sentence;
  return text;
}

class SystemSerialCalls : public SerialSystem {
 public:
  ~SystemSerialCalls() override {
    for (auto& [handle, port] : open_) {
      sp_close(port);
      sp_free_port(port);
    }
  }

  OpenResult open(const std::string& device) override {
    // The tty's own name, as sysfs knows it: /dev/serial/by-id/usb-... is a link to ttyUSB0.
    std::error_code error;
    const std::filesystem::path path = std::filesystem::canonical(device, error);
    if (error) return failure(problemOf(error.value()), error.message());
    // A pseudo-terminal passes characters between programs, as a serial port does, but it has
    // no wires: no DTR, RTS or break to send the module anything, no DCD, DSR or CTS to read.
    if (isPseudoTerminal(path)) {
      return failure(OpenProblem::notSerial,
                     "it is a pseudo-terminal, which has no modem lines (DTR, RTS, DCD, DSR, CTS) "
                     "to drive the module");
    }
    const std::filesystem::path relative = path.lexically_relative("/dev");
    const std::string ttyName = relative.string();
    if (ttyName.empty() || ttyName.find('/') != std::string::npos ||
        !sysfs_.linkTarget(ttyClassDirectory + ttyName)) {
      return failure(OpenProblem::notSerial,
                     "it is not a serial port (the system lists no tty " + path.string() + ")");
    }
    const TtyFacts tty = readTtyFacts(sysfs_, ttyName);
    if (!tty.hasDevice)
      return failure(OpenProblem::notSerial, "it is a virtual terminal, not a serial port");
    if (tty.isConsole) return failure(OpenProblem::systemConsole, "it carries the system console");
    if (tty.isUart && tty.uartType == 0) {
      return failure(OpenProblem::noUart, "the kernel found no UART at this port");
    }

    sp_port* port = nullptr;
    if (sp_get_port_by_name(path.c_str(), &port) != SP_OK) {
      return failure(OpenProblem::notSerial, lastLibraryError());
    }
    // libserialport sets the port raw; that changes termios, which is safe only now, before
    // any break is held.
    errno = 0;
    if (sp_open(port, SP_MODE_READ_WRITE) != SP_OK) {
      const int openError = errno;
      OpenResult result = failure(problemOf(openError), lastLibraryError());
      sp_free_port(port);
      return result;
    }
    int handle = -1;
    sp_get_port_handle(port, &handle);
    if (const int claimError = claimForExclusiveUse(handle); claimError != 0) {
      sp_close(port);
      sp_free_port(port);
      return claimError == EWOULDBLOCK
                 ? failure(OpenProblem::busy, "another program holds it (it has locked the port)")
                 : failure(problemOf(claimError), std::strerror(claimError));
    }
    open_[handle] = port;

    OpenResult result;
    result.handle = handle;
    result.notes = joined(adapterWarnings(describePort(sysfs_, ttyName)));
    return result;
  }

  int lineCall(int handle, LineCall call, unsigned& lines) override {
    int bits = static_cast<int>(lines);
    int outcome = -1;
    do {
      switch (call) {
        case LineCall::setModemLines:
          outcome = ioctl(handle, TIOCMSET, &bits);
          break;
        case LineCall::clearModemLines:
          outcome = ioctl(handle, TIOCMBIC, &bits);
          break;
        case LineCall::getModemLines:
          outcome = ioctl(handle, TIOCMGET, &bits);
          break;
        case LineCall::breakOn:
          outcome = ioctl(handle, TIOCSBRK, 0);
          break;
        case LineCall::breakOff:
          outcome = ioctl(handle, TIOCCBRK, 0);
          break;
      }
    } while (outcome < 0 && errno == EINTR);
    if (outcome < 0) return errno;
    if (call == LineCall::getModemLines) lines = static_cast<unsigned>(bits);
    return 0;
  }

  void close(int handle) override {
    const auto found = open_.find(handle);
    if (found == open_.end()) return;
    sp_close(found->second);
    sp_free_port(found->second);
    open_.erase(found);
  }

 private:
  SystemSysfs sysfs_;
  std::map<int, sp_port*> open_;
};

}  // namespace

int claimForExclusiveUse(int fd) {
  int outcome = 0;
  do {
    outcome = flock(fd, LOCK_EX | LOCK_NB);
  } while (outcome != 0 && errno == EINTR);
  if (outcome != 0) return errno;
  if (ioctl(fd, TIOCEXCL) != 0) return errno;
  return 0;
}

std::unique_ptr<SerialSystem> makeSystemSerialCalls() {
  return std::make_unique<SystemSerialCalls>();
}

PortFacts describePort(SysfsTree& sysfs, const std::string& ttyName) {
  PortFacts facts;
  facts.tty = readTtyFacts(sysfs, ttyName);
  sp_port* port = nullptr;
  if (sp_get_port_by_name(("/dev/" + ttyName).c_str(), &port) != SP_OK) return facts;
  if (const char* description = sp_get_port_description(port)) facts.description = description;
  if (sp_get_port_transport(port) == SP_TRANSPORT_USB) {
    facts.usb = true;
    if (const char* maker = sp_get_port_usb_manufacturer(port)) facts.manufacturer = maker;
    if (const char* product = sp_get_port_usb_product(port)) facts.product = product;
    int vendor = -1;
    int productId = -1;
    if (sp_get_port_usb_vid_pid(port, &vendor, &productId) == SP_OK) {
      facts.usbVendor = vendor;
      facts.usbProduct = productId;
    }
  }
  sp_free_port(port);
  return facts;
}

}  // namespace pellamorvint
