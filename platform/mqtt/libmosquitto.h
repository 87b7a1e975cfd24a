#pragma once
// The functions of libmosquitto that the bridge calls. The library, with OpenSSL behind it, is
// opened the first time --mqtt needs it (platform/system_library.h), so that a run without the
// bridge never maps it; its functions are bound once, by name, to pointers of the types
// <mosquitto.h> gives them.

#include <mosquitto.h>
#include <mqtt_protocol.h>  // MQTT 5's reason codes and properties

#include <string>

namespace pellamorvint {

struct Libmosquitto {
  decltype(&::mosquitto_lib_init) lib_init = nullptr;
  decltype(&::mosquitto_new) create = nullptr;
  decltype(&::mosquitto_destroy) destroy = nullptr;
  decltype(&::mosquitto_int_option) int_option = nullptr;
  decltype(&::mosquitto_will_set) will_set = nullptr;
  decltype(&::mosquitto_username_pw_set) username_pw_set = nullptr;
  decltype(&::mosquitto_tls_set) tls_set = nullptr;
  decltype(&::mosquitto_tls_opts_set) tls_opts_set = nullptr;
  decltype(&::mosquitto_tls_insecure_set) tls_insecure_set = nullptr;
  decltype(&::mosquitto_property_add_int32) property_add_int32 = nullptr;
  decltype(&::mosquitto_property_free_all) property_free_all = nullptr;
  decltype(&::mosquitto_connect_bind_v5) connect_bind_v5 = nullptr;
  decltype(&::mosquitto_socket) socket = nullptr;
  decltype(&::mosquitto_want_write) want_write = nullptr;
  decltype(&::mosquitto_loop_read) loop_read = nullptr;
  decltype(&::mosquitto_loop_write) loop_write = nullptr;
  decltype(&::mosquitto_loop_misc) loop_misc = nullptr;
  decltype(&::mosquitto_disconnect) disconnect = nullptr;
  decltype(&::mosquitto_publish) publish = nullptr;
  decltype(&::mosquitto_subscribe_multiple) subscribe_multiple = nullptr;
  decltype(&::mosquitto_connect_callback_set) connect_callback_set = nullptr;
  decltype(&::mosquitto_disconnect_callback_set) disconnect_callback_set = nullptr;
  decltype(&::mosquitto_message_callback_set) message_callback_set = nullptr;
  decltype(&::mosquitto_publish_callback_set) publish_callback_set = nullptr;
  decltype(&::mosquitto_log_callback_set) log_callback_set = nullptr;
  decltype(&::mosquitto_strerror) strerror = nullptr;
  decltype(&::mosquitto_connack_string) connack_string = nullptr;
  decltype(&::mosquitto_reason_string) reason_string = nullptr;
};

// The one table, bound and the library initialised on the first call; nullptr, and problem
// saying why, when libmosquitto cannot be loaded.
const Libmosquitto* libmosquitto(std::string& problem);

}  // namespace pellamorvint
