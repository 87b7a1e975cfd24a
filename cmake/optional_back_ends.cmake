# The optional back-ends, one build option each. One left OFF leaves its folder out of the build
# whole: its library is neither found nor linked, its tests and benchmarks are skipped, and the
# program says so when it is asked for. Every optional back-end is named in this list.
set(PELLAMORVINT_OPTIONAL_BACK_ENDS window terminal serial bitbang mqtt web)
option(PELLAMORVINT_WITH_WINDOW "The window display and keyboard (SDL2)" ON)
option(PELLAMORVINT_WITH_TERMINAL "The terminal display and keyboard (ncursesw)" ON)
option(PELLAMORVINT_WITH_SERIAL "The real serial lines (libserialport)" ON)
option(PELLAMORVINT_WITH_BITBANG "FTDI adapters in synchronous bit-bang mode (libftdi1)" ON)
option(PELLAMORVINT_WITH_MQTT "The bridge to an MQTT broker (libmosquitto)" ON)
option(PELLAMORVINT_WITH_WEB "The live web page of the module (Boost.Beast)" ON)

if(PELLAMORVINT_WITH_WINDOW)
  find_package(SDL2 REQUIRED)
endif()

# The window back-end is a module that the program loads only when it shows a window, in a
# package of its own (platform/window/window_module.h). The program and its modules are built
# into one folder, where the program looks for them first, so that the build tree runs as
# installed; installed, the modules go in the program's own folder of the library tree, which
# the program finds relative to its own folder.
set(PELLAMORVINT_PROGRAM_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/app)
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(module_library_folder lib/${CMAKE_LIBRARY_ARCHITECTURE})
else()
  set(module_library_folder lib)
endif()
set(PELLAMORVINT_MODULE_DIR "${module_library_folder}/pellamorvint" CACHE STRING
    "Where the back-end modules are installed, relative to the prefix")
set(PELLAMORVINT_WINDOW_PACKAGE pellamorvint-window)
if(PELLAMORVINT_WITH_TERMINAL)
  pkg_check_modules(NCURSESW REQUIRED IMPORTED_TARGET ncursesw)
endif()
if(PELLAMORVINT_WITH_SERIAL)
  pkg_check_modules(SERIALPORT REQUIRED IMPORTED_TARGET libserialport)
endif()
if(PELLAMORVINT_WITH_BITBANG)
  # Bit-bang finds its adapters through the serial ports' ttys, and ports that are no FTDI
  # adapter keep the serial lines.
  if(NOT PELLAMORVINT_WITH_SERIAL)
    message(FATAL_ERROR "PELLAMORVINT_WITH_BITBANG needs PELLAMORVINT_WITH_SERIAL: turn both off, "
                        "or serial on")
  endif()
  pkg_check_modules(LIBFTDI REQUIRED IMPORTED_TARGET libftdi1)
endif()
if(PELLAMORVINT_WITH_MQTT)
  pkg_check_modules(MOSQUITTO REQUIRED IMPORTED_TARGET libmosquitto)
endif()
if(PELLAMORVINT_WITH_WEB)
  # Beast and Asio are header-only (Debian: libboost-dev).
  find_package(Boost 1.74 REQUIRED)
endif()

# The back-end libraries built in, for the program, the tests and the benchmarks. headless is
# always there; each optional one adds its pellamorvint_<name> library once its folder exists.
set(PELLAMORVINT_BACK_END_LIBRARIES pellamorvint_headless)
foreach(back_end IN LISTS PELLAMORVINT_OPTIONAL_BACK_ENDS)
  string(TOUPPER ${back_end} option)
  if(PELLAMORVINT_WITH_${option} AND EXISTS ${CMAKE_SOURCE_DIR}/platform/${back_end}/CMakeLists.txt)
    list(APPEND PELLAMORVINT_BACK_END_LIBRARIES pellamorvint_${back_end})
  endif()
endforeach()

# Removes from a list of files those of every back-end left out of the build. `pattern` is a
# regular expression in which NAME stands for the back-end's name.
function(pellamorvint_drop_left_out_back_ends list_var pattern)
  foreach(back_end IN LISTS PELLAMORVINT_OPTIONAL_BACK_ENDS)
    string(TOUPPER ${back_end} option)
    if(NOT PELLAMORVINT_WITH_${option})
      string(REPLACE NAME ${back_end} regex "${pattern}")
      list(FILTER ${list_var} EXCLUDE REGEX "${regex}")
    endif()
  endforeach()
  set(${list_var} ${${list_var}} PARENT_SCOPE)
endfunction()

# PELLAMORVINT_WITH_<NAME> is 1 in the target's sources for each back-end built in, else 0.
function(pellamorvint_define_back_ends target)
  foreach(back_end IN LISTS PELLAMORVINT_OPTIONAL_BACK_ENDS)
    string(TOUPPER ${back_end} option)
    if(pellamorvint_${back_end} IN_LIST PELLAMORVINT_BACK_END_LIBRARIES)
      target_compile_definitions(${target} PRIVATE PELLAMORVINT_WITH_${option}=1)
    else()
      target_compile_definitions(${target} PRIVATE PELLAMORVINT_WITH_${option}=0)
    endif()
  endforeach()
endfunction()
