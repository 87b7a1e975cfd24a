/*
 * Sorts a device into an OpenProblem by looking, from the node to its sysfs entry, and stops at
 * the first reason against it. checkBeforeOpening does this work and fills path and ttyName only
 * when it finds nothing; comPortMark turns its result into words for the listing and adds two
 * questions of its own, permission and a present holder. neverTheModulesPort is the narrow form,
 * which asks only about pseudo-terminals.
 */
#include "platform/serial/port_check.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "iolink/com_devices.h"
#include "output/visible_text.h"

namespace pellamorvint {
namespace {

PortCheck refusal(OpenProblem problem, std::string cause) {
  PortCheck check;
  check.problem = problem;
  check.cause = std::move(cause);
  return check;
}

constexpr const char* dialoutRemedy = "join the dialout group";

}  // namespace

// Several errno values share one problem, so the caller keeps the system's own wording beside it
// as the cause.
OpenProblem problemOfError(int error) {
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

PortCheck checkBeforeOpening(const std::string& device, SysfsTree& sysfs, DeviceNodes& nodes) {
  const DeviceNodes::Node node = nodes.find(device);
  if (node.error != 0) return refusal(problemOfError(node.error), std::strerror(node.error));
  // This rests on the device number alone, so it comes before the sysfs checks and gives a
  // pseudo-terminal its own reason instead of the general one below.
  if (isPseudoTerminal(node)) return refusal(OpenProblem::notSerial, pseudoTerminalRefusal);
  // The tty's own name, as sysfs knows it: /dev/serial/by-id/usb-... is a link to ttyUSB0.
  const std::string ttyName = std::filesystem::path(node.path).lexically_relative("/dev").string();
  // The name must be a single level: /dev/pts/3 becomes "pts/3" and a file outside /dev begins
  // with "../", so the slash rules both out before the name is joined to the sysfs directory.
  if (ttyName.empty() || ttyName.find('/') != std::string::npos ||
      !sysfs.linkTarget(ttyClassDirectory + ttyName)) {
    // Appended, not joined with +: GCC 12 takes a literal + a string for an overlapping copy.
    std::string cause = "it is not a serial port (the system lists no tty ";
    cause.append(visibleText(node.path)).append(")");
    return refusal(OpenProblem::notSerial, cause);
  }
  const TtyFacts tty = readTtyFacts(sysfs, ttyName);
  if (!tty.hasDevice)
    return refusal(OpenProblem::notSerial, "it is a virtual terminal, not a serial port");
  if (tty.isConsole) return refusal(OpenProblem::systemConsole, "it carries the system console");
  // The kernel can keep a node for a serial port whose hardware it did not find; type 0 tells
  // that, but means nothing for a tty that is no UART.
  if (tty.isUart && tty.uartType == 0)
    return refusal(OpenProblem::noUart, "the kernel found no UART at this port");
  // The problem stays at none. Permission and other holders have not been looked at, so the open
  // can still fail.
  PortCheck check;
  check.path = node.path;
  check.ttyName = ttyName;
  return check;
}

std::string neverTheModulesPort(const std::string& device, DeviceNodes& nodes) {
  if (namesFtdiAdapter(device)) return {};
  const DeviceNodes::Node node = nodes.find(device);
  // A failed lookup gives an empty answer as well: a device that is absent now is not ruled out
  // here.
  if (node.error == 0 && isPseudoTerminal(node)) return pseudoTerminalRefusal;
  return {};
}

std::string comPortMark(const std::string& device, SysfsTree& sysfs, DeviceNodes& nodes) {
  if (namesFtdiAdapter(device)) return {};  // an adapter by its USB name: no tty to look at
  const PortCheck check = checkBeforeOpening(device, sysfs, nodes);
  // There is no default, so a compiler that checks enum switches can point out a new problem that
  // has no mark yet.
  switch (check.problem) {
    case OpenProblem::none:
      break;
    case OpenProblem::missing:
      return "absent";
    case OpenProblem::noUart:
      return "absent: no UART answers at its address";
    case OpenProblem::systemConsole:
      return "the system console: refused, as a break on it can disturb the machine";
    case OpenProblem::notSerial:
      return "refused: " + check.cause;
    case OpenProblem::noPermission:
      return std::string("no permission: ") + dialoutRemedy;
    case OpenProblem::busy:
    case OpenProblem::other:
      return check.cause;
  }
  // Asked only of a port that passed the checks, since check.path is empty otherwise. Permission
  // goes before the holder, so a port that is both closed to this user and in use is marked with
  // the permission.
  if (!nodes.mayReadAndWrite(check.path)) return std::string("no permission: ") + dialoutRemedy;
  if (const std::string holder = nodes.holder(check.path); !holder.empty())
    return "in use by " + holder;
  return {};
}

}  // namespace pellamorvint
