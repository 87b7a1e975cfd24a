#pragma once
// The functions of libmodbus that the Modbus server calls, named once: X(name) for each
// modbus_<name>. Whatever binds them (libmodbus.h) expands the list; a function added here is
// bound everywhere at once.

#define PELLAMORVINT_LIBMODBUS_FUNCTIONS(X) \
  X(new_tcp_pi)                             \
  X(free)                                   \
  X(tcp_pi_listen)                          \
  X(tcp_pi_accept)                          \
  X(set_socket)                             \
  X(set_indication_timeout)                 \
  X(set_byte_timeout)                       \
  X(get_header_length)                      \
  X(receive)                                \
  X(reply)                                  \
  X(reply_exception)                        \
  X(mapping_new)                            \
  X(mapping_free)                           \
  X(strerror)
