#pragma once
// The bit-bang back-end's word on a tty in --list-ports: whether the adapter behind it can
// drive the module by bit-bang, read from sysfs without opening anything.

#include <string>

#include "platform/serial/tty_sysfs.h"

namespace pellamorvint {

// "can bit-bang: FT232R, run with --bitbang" (with the interface on chips that have several),
// "cannot bit-bang: ..." with the reason, or empty for a tty that is no FTDI adapter.
std::string bitBangNote(SysfsTree& sysfs, const std::string& ttyName);

}  // namespace pellamorvint
