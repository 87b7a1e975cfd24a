#pragma once
// USB ids (vendor, product, device release) as text: four lowercase hexadecimal digits, as
// lsusb, sysfs and libftdi1's descriptors write them ("0403", "6001").

#include <string>

namespace pellamorvint {

// "0403" for 0x0403; an id is 16 bits, so only its low 16 bits are written ("ffff" for -1).
std::string usbIdText(int id);

}  // namespace pellamorvint
