#pragma once
// The serial interfaces of an FTDI chip: one on FT232R, FT-X and FT232H, A and B on FT2232H,
// A to D on FT4232H. Each is a USB interface of its own with its own tty, pins and FIFOs, and
// each is opened apart; descriptors name them by letter ("@B").

namespace pellamorvint {

enum class ChipInterface { a = 0, b = 1, c = 2, d = 3 };

inline char interfaceLetter(ChipInterface chipInterface) {
  return static_cast<char>('A' + static_cast<int>(chipInterface));
}

}  // namespace pellamorvint
