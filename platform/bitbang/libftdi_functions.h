#pragma once
// The functions of libftdi1 that the chip calls, through the table of its module
// (platform/library_module.h). libftdi1, with libusb and libudev behind it, is loaded the first
// time an adapter is made, so that a run without one never maps it.

#include <ftdi.h>

#include "platform/library_module.h"

// clang-format off
#define PELLAMORVINT_LIBFTDI_FUNCTIONS(function) \
  function(ftdi_new)                             \
  function(ftdi_free)                            \
  function(ftdi_set_interface)                   \
  function(ftdi_usb_open_string)                 \
  function(ftdi_set_bitmode)                     \
  function(ftdi_set_baudrate)                    \
  function(ftdi_set_latency_timer)               \
  function(ftdi_write_data)                      \
  function(ftdi_read_data)                       \
  function(ftdi_tcioflush)                       \
  function(ftdi_usb_close)                       \
  function(ftdi_get_error_string)
// clang-format on

namespace pellamorvint {

PELLAMORVINT_LIBRARY_TABLE(Libftdi, PELLAMORVINT_LIBFTDI_FUNCTIONS);

}  // namespace pellamorvint
