#pragma once
// The functions of libmodbus that the Modbus server calls, through the table of its module
// (platform/library_module.h), each by the name the server gives it. libmodbus is loaded the
// first time --modbus needs it, so that a run without the server never maps it.

#include <modbus.h>

#include "platform/library_module.h"

// clang-format off
#define PELLAMORVINT_LIBMODBUS_FUNCTIONS(function)                \
  function(modbus_new_tcp_pi, new_tcp_pi)                         \
  function(modbus_free, free)                                     \
  function(modbus_tcp_pi_listen, tcp_pi_listen)                   \
  function(modbus_tcp_pi_accept, tcp_pi_accept)                   \
  function(modbus_set_socket, set_socket)                         \
  function(modbus_set_indication_timeout, set_indication_timeout) \
  function(modbus_set_byte_timeout, set_byte_timeout)             \
  function(modbus_get_header_length, get_header_length)           \
  function(modbus_receive, receive)                               \
  function(modbus_reply, reply)                                   \
  function(modbus_reply_exception, reply_exception)               \
  function(modbus_mapping_new, mapping_new)                       \
  function(modbus_mapping_free, mapping_free)                     \
  function(modbus_strerror, strerror)
// clang-format on

namespace pellamorvint {

PELLAMORVINT_LIBRARY_TABLE(Libmodbus, PELLAMORVINT_LIBMODBUS_FUNCTIONS);

}  // namespace pellamorvint
