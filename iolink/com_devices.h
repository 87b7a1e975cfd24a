#pragma once
// What the command line names as the devices of COM1 to COM4, for whichever line back-end drives
// them: a tty ("/dev/ttyUSB0"), or an FTDI adapter named by libftdi1's open string
// ("ftdi:s:0403:6001:A1B2C3") for bit-bang with no tty at all. Here, below every back-end, so that
// a program built without the bit-bang back-end can still tell that an ftdi: device asks for it.

#include <array>
#include <string>
#include <string_view>

namespace pellamorvint {

// The devices given (--com1 to --com4), by COM index; empty where none was given and the
// back-end finds the port itself.
using ComDevices = std::array<std::string, 4>;

// "--com1" to "--com4", the option that names the device of comIndex 0 to 3.
inline std::string comOptionName(int comIndex) {
  return "--com" + std::to_string(comIndex + 1);
}

// What a device name starts with when it names an FTDI adapter instead of a tty.
inline constexpr std::string_view ftdiDevicePrefix = "ftdi:";

// True for a device given as "ftdi:...".
inline bool namesFtdiAdapter(std::string_view device) {
  return device.starts_with(ftdiDevicePrefix);
}

}  // namespace pellamorvint
