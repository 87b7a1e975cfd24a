#pragma once
// What every module of the program exports (module_loader.h): two functions with C names. The
// first tells which build the module is of, in a plain C record that stays the same in every
// build, so that the program can read it off a module of any build; only when it is the
// program's own build does the program call the second, which hands over what the module
// offers as objects of this build's types (the window's back-end, a library's table of
// functions).

#define PELLAMORVINT_MODULE_EXPORT __attribute__((visibility("default")))

extern "C" {

// Which build a module is of. `interface` is a fingerprint of the headers that the program and
// the module share, the compiler, the build options that change how types are laid out and,
// for a library's module, the library file it was linked against: a module and a program that
// agree on it agree on the objects they pass.
struct PellamorvintModuleBuild {
  const char* version;    // the program's version, as --version shows it
  const char* interface;  // the fingerprint of the build (cmake/modules.cmake)
};

PELLAMORVINT_MODULE_EXPORT const PellamorvintModuleBuild* pellamorvint_module_build();
// What the module offers, as a pointer to the type that its own header names.
PELLAMORVINT_MODULE_EXPORT const void* pellamorvint_module();

}  // extern "C"

namespace pellamorvint {

// The exported names, as the program looks them up.
inline constexpr const char* moduleBuildSymbol = "pellamorvint_module_build";
inline constexpr const char* moduleSymbol = "pellamorvint_module";

}  // namespace pellamorvint
