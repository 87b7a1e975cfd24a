#pragma once
// The functions of libmosquitto that the bridge calls, through the table of its module
// (platform/library_module.h), each by the name the bridge gives it. The library, with OpenSSL
// behind it, is loaded the first time --mqtt needs it, so that a run without the bridge never
// maps it.

#include <mosquitto.h>
#include <mqtt_protocol.h>  // MQTT 5's reason codes and properties

#include <string>

#include "platform/library_module.h"

// clang-format off
#define PELLAMORVINT_LIBMOSQUITTO_FUNCTIONS(function)                  \
  function(mosquitto_lib_init, lib_init)                               \
  function(mosquitto_new, create)                                      \
  function(mosquitto_destroy, destroy)                                 \
  function(mosquitto_int_option, int_option)                           \
  function(mosquitto_will_set, will_set)                               \
  function(mosquitto_username_pw_set, username_pw_set)                 \
  function(mosquitto_tls_set, tls_set)                                 \
  function(mosquitto_tls_opts_set, tls_opts_set)                       \
  function(mosquitto_tls_insecure_set, tls_insecure_set)               \
  function(mosquitto_property_add_int32, property_add_int32)           \
  function(mosquitto_property_free_all, property_free_all)             \
  function(mosquitto_connect_bind_v5, connect_bind_v5)                 \
  function(mosquitto_socket, socket)                                   \
  function(mosquitto_want_write, want_write)                           \
  function(mosquitto_loop_read, loop_read)                             \
  function(mosquitto_loop_write, loop_write)                           \
  function(mosquitto_loop_misc, loop_misc)                             \
  function(mosquitto_disconnect, disconnect)                           \
  function(mosquitto_publish, publish)                                 \
  function(mosquitto_subscribe_multiple, subscribe_multiple)           \
  function(mosquitto_connect_callback_set, connect_callback_set)       \
  function(mosquitto_disconnect_callback_set, disconnect_callback_set) \
  function(mosquitto_message_callback_set, message_callback_set)       \
  function(mosquitto_publish_callback_set, publish_callback_set)       \
  function(mosquitto_log_callback_set, log_callback_set)               \
  function(mosquitto_strerror, strerror)                               \
  function(mosquitto_connack_string, connack_string)                   \
  function(mosquitto_reason_string, reason_string)
// clang-format on

namespace pellamorvint {

PELLAMORVINT_LIBRARY_TABLE(Libmosquitto, PELLAMORVINT_LIBMOSQUITTO_FUNCTIONS);

// The one table, the library initialised on the first call; nullptr, and problem saying why,
// when libmosquitto cannot be loaded or does not start.
const Libmosquitto* libmosquitto(std::string& problem);

}  // namespace pellamorvint
