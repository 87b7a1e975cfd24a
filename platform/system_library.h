#pragma once
// A library of the system that a back-end needs only when it is used (libftdi1 for an adapter in
// bit-bang mode, libserialport for a serial port), opened then instead of at the program's start.
// Linked at start, each would be mapped and relocated for every run, with libusb, libudev and the
// like behind it: most of the time a headless run, a self-test on the simulated module or
// --version spends before main.
//
// The library is opened by its soname, as the dynamic linker would have opened it at start, and
// never closed (libusb keeps threads and handlers to the end). Its functions are bound once, by
// name, to pointers of the types the library's own header gives them, so that a call through
// them is checked as a direct call would be.
//
// Supports: a missing library, or one without a function the back-end calls, told in one line
// that names the library, why, and the Debian package that brings it.

#include <dlfcn.h>

#include <string>

namespace pellamorvint {

class SystemLibrary {
 public:
  // soname: "libftdi1.so.2"; package: the Debian package that brings it, "libftdi1-2".
  SystemLibrary(const char* soname, const char* package) : soname_(soname), package_(package) {}
  SystemLibrary(const SystemLibrary&) = delete;
  SystemLibrary& operator=(const SystemLibrary&) = delete;

  // Opens the library the first time; false, with problem() saying why, when it cannot be.
  bool open();

  // Points `function` at the library's function `name`; false, with problem() saying which,
  // when the library has none of that name.
  template <typename Function>
  bool bind(Function*& function, const char* name) {
    function = reinterpret_cast<Function*>(dlsym(handle_, name));
    if (function == nullptr) problem_ = missingFunction(name);
    return function != nullptr;
  }

  const std::string& problem() const { return problem_; }

 private:
  std::string missingFunction(const char* name) const;

  const char* soname_;
  const char* package_;
  void* handle_ = nullptr;
  std::string problem_;
};

}  // namespace pellamorvint
