/*
 * Loads and starts libmosquitto on the first call and keeps the outcome, so a failure is not
 * retried.
 */
#include "platform/mqtt/libmosquitto.h"

namespace pellamorvint {

const Libmosquitto* libmosquitto(std::string& problem) {
  static std::string notStarted;
  static const Libmosquitto* const started = [] {
    const Libmosquitto* library = loadedLibrary<Libmosquitto>(notStarted);
    if (library != nullptr && library->lib_init() != MOSQ_ERR_SUCCESS) {
      notStarted = "libmosquitto did not start";
      return static_cast<const Libmosquitto*>(nullptr);
    }
    return library;
  }();
  // Later calls report the same stored reason; on success problem keeps what it held.
  if (started == nullptr) problem = notStarted;
  return started;
}

}  // namespace pellamorvint
