#pragma once
// A library of the system that a back-end calls through a table of its functions, handed over
// by the library's own module (module_loader.h) the first time the back-end is used. The module
// is linked against the library as any program would be, and the program is not: so the linker
// binds the library's versioned symbols, dpkg-shlibdeps reads the package's dependency off the
// module, and a run that does not use the back-end maps neither.
//
// Each library has one header of its own that names the functions the back-end calls, once:
//
//   #define PELLAMORVINT_LIBPNG_FUNCTIONS(function) function(png_create_write_struct) ...
//   PELLAMORVINT_LIBRARY_TABLE(Libpng, PELLAMORVINT_LIBPNG_FUNCTIONS);
//
// That makes the table, with one member per function of the type that the library's own header
// declares it with (so that a call through the table is checked as a direct call would be, and
// header and library cannot drift apart), and its filling with the library's functions taken
// by address, which only code that links the library compiles: the module, and the tests. An
// entry may name its member otherwise: function(mosquitto_new, create).
//
// loadedLibrary<Libpng>(problem) gives the table: in the program, from the module, loaded the
// first time (nullptr, and `problem` the line that says why, when it cannot be); in the tests
// and benchmarks, which link the library, the library's own functions. Both are made from the
// header by pellamorvint_add_library_module (cmake/modules.cmake).

#include <string>

namespace pellamorvint {

// The table of `Table`'s library, loaded the first time; nullptr and `problem` said when it
// cannot be loaded. Declared for each table by PELLAMORVINT_LIBRARY_TABLE.
template <typename Table>
const Table* loadedLibrary(std::string& problem);

}  // namespace pellamorvint

// An entry of the list: the function, and the member's name if it is not the function's.
#define PELLAMORVINT_LIBRARY_FIRST(first, ...) first
#define PELLAMORVINT_LIBRARY_MEMBER(function, ...) \
  decltype(&::function) PELLAMORVINT_LIBRARY_FIRST(__VA_ARGS__ __VA_OPT__(, ) function) = nullptr;
#define PELLAMORVINT_LIBRARY_ADDRESS(function, ...) &::function,

// The table `Table` of the functions that `FUNCTIONS` lists, in namespace pellamorvint.
#define PELLAMORVINT_LIBRARY_TABLE(Table, FUNCTIONS)                       \
  struct Table {                                                           \
    FUNCTIONS(PELLAMORVINT_LIBRARY_MEMBER)                                 \
    /* The library's own functions: only code that links it calls this. */ \
    static constexpr Table ofLinkedLibrary() {                             \
      return Table{FUNCTIONS(PELLAMORVINT_LIBRARY_ADDRESS)};               \
    }                                                                      \
  };                                                                       \
  template <>                                                              \
  const Table* loadedLibrary<Table>(std::string & problem)
