#pragma once
// The functions of libserialport that the serial back-end calls, through the table of its
// module (platform/library_module.h). The library is loaded the first time a port is opened or
// described, so that a run on the simulated module never maps it.

#include <libserialport.h>

#include "platform/library_module.h"

// clang-format off
#define PELLAMORVINT_LIBSERIALPORT_FUNCTIONS(function) \
  function(sp_get_port_by_name)                        \
  function(sp_open)                                    \
  function(sp_get_port_handle)                         \
  function(sp_close)                                   \
  function(sp_free_port)                               \
  function(sp_last_error_message)                      \
  function(sp_free_error_message)                      \
  function(sp_get_port_description)                    \
  function(sp_get_port_transport)                      \
  function(sp_get_port_usb_manufacturer)               \
  function(sp_get_port_usb_product)                    \
  function(sp_get_port_usb_vid_pid)
// clang-format on

namespace pellamorvint {

PELLAMORVINT_LIBRARY_TABLE(Libserialport, PELLAMORVINT_LIBSERIALPORT_FUNCTIONS);

}  // namespace pellamorvint
