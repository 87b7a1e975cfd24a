# The optional back-ends, one line each: its folder under platform/ (the back-end's name), what
# it is (the help of its build option, PELLAMORVINT_WITH_<NAME>), and where it is built on a
# library found by pkg-config, the prefix and the module, found here so that --version and the
# packages can name the version this build was made against (<PREFIX>_VERSION). One left OFF
# leaves its folder out of the build whole: its library is neither found nor linked, its tests and
# benchmarks are skipped, and the program says so when it is asked for. The folder itself does the
# rest: its library pellamorvint_<name>, the entry that the program reaches it through
# (platform/back_end_entry.h), and how --version shows it (cmake/back_ends.cmake).
#
# Every such option is ON unless PELLAMORVINT_OPTIONAL_DEFAULT is OFF (the minimal preset).
option(PELLAMORVINT_OPTIONAL_DEFAULT "Build each optional back-end whose own option is not given" ON)
set(PELLAMORVINT_OPTIONAL_BACK_ENDS "")
macro(pellamorvint_optional_back_end name description)
  string(TOUPPER ${name} back_end_option)
  option(PELLAMORVINT_WITH_${back_end_option} "${description}" ${PELLAMORVINT_OPTIONAL_DEFAULT})
  list(APPEND PELLAMORVINT_OPTIONAL_BACK_ENDS ${name})
  if(PELLAMORVINT_WITH_${back_end_option} AND ${ARGC} GREATER 3)
    pkg_check_modules(${ARGV2} REQUIRED IMPORTED_TARGET ${ARGV3})
  endif()
endmacro()

pellamorvint_optional_back_end(window "The window display and keyboard (SDL2)")
pellamorvint_optional_back_end(terminal "The terminal display and keyboard (ncursesw)"
                               NCURSESW ncursesw)
pellamorvint_optional_back_end(serial "The real serial lines (libserialport)"
                               SERIALPORT libserialport)
pellamorvint_optional_back_end(bitbang "FTDI adapters in synchronous bit-bang mode (libftdi1)"
                               LIBFTDI libftdi1)
pellamorvint_optional_back_end(mqtt "The bridge to an MQTT broker (libmosquitto)"
                               MOSQUITTO libmosquitto)
pellamorvint_optional_back_end(modbus "The Modbus TCP server (libmodbus)" MODBUS libmodbus)
pellamorvint_optional_back_end(web "The live web page of the module (Boost.Beast)")

# SDL2 comes with a CMake package of its own, for the window's folder and for the tests and
# benchmarks that drive the window directly.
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
# The Debian packages: the program's, with the modules of its libraries, and the window's.
set(PELLAMORVINT_PROGRAM_PACKAGE pellamorvint)
set(PELLAMORVINT_WINDOW_PACKAGE pellamorvint-window)
if(PELLAMORVINT_WITH_BITBANG)
  # Bit-bang finds its adapters through the serial ports' ttys, and ports that are no FTDI
  # adapter keep the serial lines.
  if(NOT PELLAMORVINT_WITH_SERIAL)
    message(FATAL_ERROR "PELLAMORVINT_WITH_BITBANG needs PELLAMORVINT_WITH_SERIAL: turn both off, "
                        "or serial on")
  endif()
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
