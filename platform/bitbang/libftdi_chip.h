#pragma once
// The real FTDI chip, through libftdi1. The only part of the program that sees libftdi1.
//
// Supports:
//  - Opening by libftdi1 open string (s:, d:, i:) on interface A to D, with the kernel's serial
//    driver detached from that interface while it is open and attached again on close
//    (libftdi1's AUTO_DETACH_REATACH_SIO_MODULE, through libusb's automatic detach).
//  - No permission told apart from the other failures, so that the message can name the udev
//    rule: libftdi1's "inappropriate permissions on device!", and a libusb_open that failed
//    with EACCES (libftdi1 then reports only "usb_open() failed").
//  - The chip type from libftdi1's own guess (bcdDevice); bit mode, baud rate, latency timer,
//    bulk writes and reads with USB timeouts of 200 ms.
// Does not support:
//  - Anything untested here: these machines have no USB, so this file stays a thin layer of
//    calls; everything with a decision in it sits above FtdiChip and runs on the chip model.

#include <memory>

#include "platform/bitbang/ftdi_chip.h"

namespace pellamorvint {

std::unique_ptr<FtdiChip> makeLibftdiChip();

}  // namespace pellamorvint
