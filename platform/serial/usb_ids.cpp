/*
 * Writes an id's low 16 bits as hexadecimal, filled from the right: 0x0403 yields 3, 0, 4, 0.
 */
#include "platform/serial/usb_ids.h"

namespace pellamorvint {

std::string usbIdText(int id) {
  static constexpr char digits[] = "0123456789abcdef";
  const unsigned bits = static_cast<unsigned>(id);
  std::string text(4, '0');
  for (int digit = 0; digit < 4; ++digit) text[3 - digit] = digits[(bits >> (4 * digit)) & 0xF];
  return text;
}

}  // namespace pellamorvint
