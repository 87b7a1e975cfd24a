/*
 * Loads a shared library on the first open() and remembers the outcome, success in handle_ and
 * failure in problem_.
 */
#include "platform/system_library.h"

namespace pellamorvint {

bool SystemLibrary::open() {
  if (handle_ != nullptr) return true;
  // A recorded failure to load is final: later calls return false without trying dlopen again.
  if (!problem_.empty()) return false;
  handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    problem_ = std::string(soname_) + " cannot be loaded (" + (why ? why : "unknown error") +
               "); the package " + package_ + " brings it";
  }
  return handle_ != nullptr;
}

std::string SystemLibrary::missingFunction(const char* name) const {
  return std::string(soname_) + " has no " + name + "; the package " + package_ +
         " of this system's release brings the one the program was built for";
}

}  // namespace pellamorvint
