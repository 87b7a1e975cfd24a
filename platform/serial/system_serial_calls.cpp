// The real operating-system calls of the serial back-end, for Linux.
// Supports: finding a device by name (symbolic links such as /dev/serial/by-id/... included),
// refusing devices that are no serial port or that carry the system console (port_check.h),
// opening through libserialport, and the line calls as single ioctls on its file descriptor.
// Not supported: Windows and macOS (the lookups read Linux's sysfs).

#include <libserialport.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "platform/serial/libserialport_functions.h"
#include "platform/serial/port_check.h"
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

std::string lastLibraryError(const Libserialport& sp) {
  char* text = sp.sp_last_error_message();
  std::string message = text ? text : "unknown error";
  sp.sp_free_error_message(text);
  return message;
}

OpenResult failure(OpenProblem problem, std::string cause) {
  OpenResult result;
  result.problem = problem;
  result.cause = std::move(cause);
  return result;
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
      sp_->sp_close(port);
      sp_->sp_free_port(port);
    }
  }

  OpenResult open(const std::string& device) override {
    const PortCheck check = checkBeforeOpening(device, sysfs_, nodes_);
    if (check.problem != OpenProblem::none) return failure(check.problem, check.cause);
    const std::string& path = check.path;
    const std::string& ttyName = check.ttyName;
    std::string notLoaded;
    if (!sp_) sp_ = loadedLibrary<Libserialport>(notLoaded);
    if (!sp_) return failure(OpenProblem::other, notLoaded);

    sp_port* port = nullptr;
    if (sp_->sp_get_port_by_name(path.c_str(), &port) != SP_OK) {
      return failure(OpenProblem::notSerial, lastLibraryError(*sp_));
    }
    // libserialport sets the port raw; that changes termios, which is safe only now, before
    // any break is held.
    errno = 0;
    if (sp_->sp_open(port, SP_MODE_READ_WRITE) != SP_OK) {
      const int openError = errno;
      OpenResult result = failure(problemOfError(openError), lastLibraryError(*sp_));
      sp_->sp_free_port(port);
      return result;
    }
    int handle = -1;
    sp_->sp_get_port_handle(port, &handle);
    if (const int claimError = claimForExclusiveUse(handle); claimError != 0) {
      sp_->sp_close(port);
      sp_->sp_free_port(port);
      return claimError == EWOULDBLOCK
                 ? failure(OpenProblem::busy, "another program holds it (it has locked the port)")
                 : failure(problemOfError(claimError), std::strerror(claimError));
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
    sp_->sp_close(found->second);
    sp_->sp_free_port(found->second);
    open_.erase(found);
  }

 private:
  SystemSysfs sysfs_;
  SystemDeviceNodes nodes_;
  std::map<int, sp_port*> open_;
  const Libserialport* sp_ = nullptr;  // loaded at the first open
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
  // Without libserialport the port is described from sysfs alone.
  std::string notLoaded;
  const Libserialport* sp = loadedLibrary<Libserialport>(notLoaded);
  if (!sp) return facts;
  sp_port* port = nullptr;
  if (sp->sp_get_port_by_name(("/dev/" + ttyName).c_str(), &port) != SP_OK) return facts;
  if (const char* description = sp->sp_get_port_description(port)) facts.description = description;
  if (sp->sp_get_port_transport(port) == SP_TRANSPORT_USB) {
    facts.usb = true;
    if (const char* maker = sp->sp_get_port_usb_manufacturer(port)) facts.manufacturer = maker;
    if (const char* product = sp->sp_get_port_usb_product(port)) facts.product = product;
    int vendor = -1;
    int productId = -1;
    if (sp->sp_get_port_usb_vid_pid(port, &vendor, &productId) == SP_OK) {
      facts.usbVendor = vendor;
      facts.usbProduct = productId;
    }
  }
  sp->sp_free_port(port);
  return facts;
}

}  // namespace pellamorvint
