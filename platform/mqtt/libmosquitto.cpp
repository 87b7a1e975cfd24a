#include "platform/mqtt/libmosquitto.h"

#include "platform/system_library.h"

namespace pellamorvint {

const Libmosquitto* libmosquitto(std::string& problem) {
  static SystemLibrary library("libmosquitto.so.1", "libmosquitto1");
  static Libmosquitto calls;
  static const bool bound =
      library.open() && library.bind(calls.lib_init, "mosquitto_lib_init") &&
      library.bind(calls.create, "mosquitto_new") &&
      library.bind(calls.destroy, "mosquitto_destroy") &&
      library.bind(calls.threaded_set, "mosquitto_threaded_set") &&
      library.bind(calls.int_option, "mosquitto_int_option") &&
      library.bind(calls.will_set, "mosquitto_will_set") &&
      library.bind(calls.username_pw_set, "mosquitto_username_pw_set") &&
      library.bind(calls.tls_set, "mosquitto_tls_set") &&
      library.bind(calls.tls_opts_set, "mosquitto_tls_opts_set") &&
      library.bind(calls.tls_insecure_set, "mosquitto_tls_insecure_set") &&
      library.bind(calls.connect, "mosquitto_connect") &&
      library.bind(calls.reconnect, "mosquitto_reconnect") &&
      library.bind(calls.loop, "mosquitto_loop") &&
      library.bind(calls.disconnect, "mosquitto_disconnect") &&
      library.bind(calls.publish, "mosquitto_publish") &&
      library.bind(calls.subscribe_multiple, "mosquitto_subscribe_multiple") &&
      library.bind(calls.connect_callback_set, "mosquitto_connect_callback_set") &&
      library.bind(calls.disconnect_callback_set, "mosquitto_disconnect_callback_set") &&
      library.bind(calls.message_callback_set, "mosquitto_message_callback_set") &&
      library.bind(calls.publish_callback_set, "mosquitto_publish_callback_set") &&
      library.bind(calls.log_callback_set, "mosquitto_log_callback_set") &&
      library.bind(calls.strerror, "mosquitto_strerror") &&
      library.bind(calls.connack_string, "mosquitto_connack_string") &&
      calls.lib_init() == MOSQ_ERR_SUCCESS;
  if (!bound)
    problem = library.problem().empty() ? "libmosquitto did not start" : library.problem();
  return bound ? &calls : nullptr;
}

}  // namespace pellamorvint
