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
      library.bind(calls.int_option, "mosquitto_int_option") &&
      library.bind(calls.will_set, "mosquitto_will_set") &&
      library.bind(calls.username_pw_set, "mosquitto_username_pw_set") &&
      library.bind(calls.tls_set, "mosquitto_tls_set") &&
      library.bind(calls.tls_opts_set, "mosquitto_tls_opts_set") &&
      library.bind(calls.tls_insecure_set, "mosquitto_tls_insecure_set") &&
      library.bind(calls.property_add_int32, "mosquitto_property_add_int32") &&
      library.bind(calls.property_free_all, "mosquitto_property_free_all") &&
      library.bind(calls.connect_bind_v5, "mosquitto_connect_bind_v5") &&
      library.bind(calls.socket, "mosquitto_socket") &&
      library.bind(calls.want_write, "mosquitto_want_write") &&
      library.bind(calls.loop_read, "mosquitto_loop_read") &&
      library.bind(calls.loop_write, "mosquitto_loop_write") &&
      library.bind(calls.loop_misc, "mosquitto_loop_misc") &&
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
      library.bind(calls.reason_string, "mosquitto_reason_string") &&
      calls.lib_init() == MOSQ_ERR_SUCCESS;
  if (!bound)
    problem = library.problem().empty() ? "libmosquitto did not start" : library.problem();
  return bound ? &calls : nullptr;
}

}  // namespace pellamorvint
