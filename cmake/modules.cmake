# The program's modules (platform/module_loader.h): small shared objects of this build, one per
# back-end that needs a library of the system, which the program loads when the back-end is
# first used. Each is linked normally against its library (the linker binds the library's
# versioned symbols, dpkg-shlibdeps reads the dependency off the module); the program links
# none of them.
#
# A new back-end or endpoint on a library of the system, Modbus TCP on libmodbus say, is:
#   1. a header in its folder that lists the functions it calls, once, and makes their table
#      (platform/library_module.h):
#        #define PELLAMORVINT_LIBMODBUS_FUNCTIONS(function) \
#          function(modbus_new_tcp)                         \
#          function(modbus_tcp_listen)
#        namespace pellamorvint {
#        PELLAMORVINT_LIBRARY_TABLE(Libmodbus, PELLAMORVINT_LIBMODBUS_FUNCTIONS);
#        }
#   2. one call in its CMakeLists.txt, after its library is found and its own library made:
#        pellamorvint_add_library_module(NAME modbus LIBRARY PkgConfig::MODBUS
#          FUNCTIONS_HEADER platform/modbus/libmodbus_functions.h TABLE Libmodbus
#          PURPOSE "the Modbus TCP server" FOR pellamorvint_modbus)
#   3. its code calls through loadedLibrary<Libmodbus>(problem), which is nullptr, with the
#      line that names the missing file and the package that brings it, when it cannot load.
# Everything else follows: the module pellamorvint-modbus.so beside the program and in the
# program's package, the package's dependency on libmodbus5, the program's loader of it, and the
# linked table for the tests and benchmarks.

# The folder of the modules, relative to the program's, as the build installs the two.
file(RELATIVE_PATH PELLAMORVINT_MODULE_FOLDER_FROM_PROGRAM
     /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${PELLAMORVINT_MODULE_DIR})

# Sets `var` to a fingerprint of the build that a module and the program share: `header` and
# every header of this tree that it includes, the compiler, the flags that change how types are
# laid out, and any further texts given (the library file a module is linked against). A change
# to any of them makes a module of an earlier build one of another build.
function(pellamorvint_module_interface var header)
  set(shared_headers "")
  set(pending ${header})
  while(pending)
    list(POP_FRONT pending next)
    if(next IN_LIST shared_headers OR NOT EXISTS ${CMAKE_SOURCE_DIR}/${next})
      continue()
    endif()
    list(APPEND shared_headers ${next})
    file(STRINGS ${CMAKE_SOURCE_DIR}/${next} includes REGEX "^#include \"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*$" "\\1" included "${line}")
      list(APPEND pending ${included})
    endforeach()
  endwhile()
  set(fingerprinted "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} ${CMAKE_CXX_FLAGS}
sanitize=${PELLAMORVINT_SANITIZE} tsan=${PELLAMORVINT_THREAD_SANITIZER} fuzz=${PELLAMORVINT_FUZZ} ${ARGN}\n")
  foreach(shared IN LISTS shared_headers)
    file(READ ${CMAKE_SOURCE_DIR}/${shared} content)
    string(APPEND fingerprinted "${shared}\n${content}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${shared})
  endforeach()
  string(SHA256 fingerprint "${fingerprinted}")
  string(SUBSTRING ${fingerprint} 0 16 fingerprint)
  set(${var} ${fingerprint} PARENT_SCOPE)
endfunction()

# pellamorvint_add_module(<target> NAME <name> COMPONENT <component> SOURCES <source>...)
# The module pellamorvint-<name>.so: built beside the program, where the program looks first,
# and with it; installed in the modules' folder, in the package of the install component.
function(pellamorvint_add_module target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME;COMPONENT" "SOURCES")
  add_library(${target} MODULE ${arg_SOURCES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME pellamorvint-${arg_NAME}
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${PELLAMORVINT_PROGRAM_OUTPUT_DIRECTORY}
    # It shows nothing but its two entries (platform/module_entry.h).
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  # The program loads it with every symbol bound at once, so binding now costs nothing more, and
  # its table of addresses can be made read-only. A library it does not call is not needed.
  target_link_options(${target} PRIVATE -Wl,-z,now -Wl,--as-needed)
  if(NOT PELLAMORVINT_FUZZ)
    # A symbol that the module would have to find in the program fails the build, not the
    # dlopen. (The fuzz build's sanitizer runtime lives in the program only.)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  install(TARGETS ${target}
          LIBRARY DESTINATION ${PELLAMORVINT_MODULE_DIR} COMPONENT ${arg_COMPONENT})
  set_property(GLOBAL APPEND PROPERTY PELLAMORVINT_BACK_END_MODULES ${target})
endfunction()

# Sets `var` to the shared library file that linking `target` (an imported library) links, as
# found: /usr/lib/x86_64-linux-gnu/libpng16.so.16.39.0.
function(pellamorvint_library_file var target)
  set(found "")
  get_target_property(configurations ${target} IMPORTED_CONFIGURATIONS)
  set(properties IMPORTED_LOCATION)
  foreach(configuration IN LISTS configurations)
    list(APPEND properties IMPORTED_LOCATION_${configuration})
  endforeach()
  foreach(property IN LISTS properties)
    get_target_property(location ${target} ${property})
    if(location)
      set(found ${location})
      break()
    endif()
  endforeach()
  if(NOT found)
    # pkg-config's targets list the libraries in the order the .pc file names them, its own first.
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links)
      if(IS_ABSOLUTE "${link}")
        set(found ${link})
        break()
      endif()
    endforeach()
  endif()
  if(found)
    get_filename_component(found ${found} REALPATH)
  endif()
  set(${var} "${found}" PARENT_SCOPE)
endfunction()

# Sets `var` to the Debian package that holds `file`, as dpkg knows it (libpng16-16), or to ""
# where dpkg does not know it (no dpkg, a library built by hand).
function(pellamorvint_package_of_file var file)
  set(package "")
  find_program(PELLAMORVINT_DPKG_QUERY dpkg-query)
  # With /lib a link to /usr/lib, dpkg knows a file by the path its package gave it.
  string(REGEX REPLACE "^/usr/lib/" "/lib/" other_path "${file}")
  if(other_path STREQUAL file)
    string(REGEX REPLACE "^/lib/" "/usr/lib/" other_path "${file}")
  endif()
  if(PELLAMORVINT_DPKG_QUERY AND file)
    foreach(path IN ITEMS ${file} ${other_path})
      execute_process(COMMAND ${PELLAMORVINT_DPKG_QUERY} --search ${path}
                      OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE status)
      # "libpng16-16:amd64: /usr/lib/x86_64-linux-gnu/libpng16.so.16.39.0"
      if(status EQUAL 0 AND owner MATCHES "^([^:, \n]+)")
        set(package ${CMAKE_MATCH_1})
        break()
      endif()
    endforeach()
  endif()
  set(${var} "${package}" PARENT_SCOPE)
endfunction()

# pellamorvint_add_library_module(NAME <name> LIBRARY <imported target>
#                                 FUNCTIONS_HEADER <header> TABLE <type>
#                                 PURPOSE <text> FOR <back-end library>)
# The module of a library of the system and what reaches it (platform/library_module.h):
#   NAME              the module's name: pellamorvint-<name>.so, the "<name> module" in messages
#   LIBRARY           the library's imported target, which the module links and the program not
#   FUNCTIONS_HEADER  the header, relative to the source tree, that lists the functions called
#                     and makes their table with PELLAMORVINT_LIBRARY_TABLE
#   TABLE             the table's type, in namespace pellamorvint
#   PURPOSE           what is missing without it, as the user is told: "the PNG screenshot"
#   FOR               the back-end's library, which calls through the table: it is given the
#                     library's headers, not the library
# Makes:
#   pellamorvint_<name>_module  the module, in the program's package
#   pellamorvint_<name>_loaded  loadedLibrary<TABLE> from the module, which the program links
#   pellamorvint_<name>_linked  loadedLibrary<TABLE> from the library linked, which the tests,
#                               the benchmarks and the fuzz targets link
#                               (pellamorvint_link_libraries_directly)
# and adds them to the global properties PELLAMORVINT_LOADED_LIBRARIES and
# PELLAMORVINT_LINKED_LIBRARIES, which those read.
function(pellamorvint_add_library_module)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;LIBRARY;FUNCTIONS_HEADER;TABLE;PURPOSE;FOR" "")
  foreach(required NAME LIBRARY FUNCTIONS_HEADER TABLE PURPOSE FOR)
    if(NOT arg_${required})
      message(FATAL_ERROR "pellamorvint_add_library_module: ${required} is missing")
    endif()
  endforeach()
  set(name ${arg_NAME})
  set(table ${arg_TABLE})
  set(header ${arg_FUNCTIONS_HEADER})
  pellamorvint_library_file(library_file ${arg_LIBRARY})
  pellamorvint_package_of_file(library_package "${library_file}")
  get_filename_component(library_file_name "${library_file}" NAME)
  pellamorvint_module_interface(interface ${header} "${library_file_name}")
  set(module_file pellamorvint-${name}${CMAKE_SHARED_MODULE_SUFFIX})
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/library_module_${name})
  set(made_by "// Made by pellamorvint_add_library_module (cmake/modules.cmake) from ${header}.")

  # The module's two entries: its build, and the table filled with the library's functions.
  file(CONFIGURE OUTPUT ${generated}_entry.cpp @ONLY CONTENT "${made_by}
#include \"@header@\"
#include \"platform/module_entry.h\"

const PellamorvintModuleBuild* pellamorvint_module_build() {
  static constexpr PellamorvintModuleBuild build{PELLAMORVINT_VERSION, \"@interface@\"};
  return &build;
}

const void* pellamorvint_module() {
  static constexpr pellamorvint::@table@ table = pellamorvint::@table@::ofLinkedLibrary();
  return &table;
}
")
  pellamorvint_add_module(pellamorvint_${name}_module NAME ${name} COMPONENT program
                          SOURCES ${generated}_entry.cpp)
  target_include_directories(pellamorvint_${name}_module PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(pellamorvint_${name}_module PRIVATE
    PELLAMORVINT_VERSION="${PROJECT_VERSION}")
  # The C library too, which a table of addresses does not call: Debian wants every shared
  # object to name it (lintian's library-not-linked-against-libc).
  target_link_libraries(pellamorvint_${name}_module PRIVATE ${arg_LIBRARY}
    -Wl,--push-state,--no-as-needed -l:libc.so.6 -Wl,--pop-state)

  # The program's side: the table from the module, loaded the first time.
  set(library_headers $<TARGET_PROPERTY:${arg_LIBRARY},INTERFACE_INCLUDE_DIRECTORIES>)
  set(library_definitions $<TARGET_PROPERTY:${arg_LIBRARY},INTERFACE_COMPILE_DEFINITIONS>)
  file(CONFIGURE OUTPUT ${generated}_loaded.cpp @ONLY CONTENT "${made_by}
#include \"@header@\"
#include \"platform/module_loader.h\"

namespace pellamorvint {

template <>
const @table@* loadedLibrary<@table@>(std::string& problem) {
  static constexpr ModuleFacts module{\"@name@\", \"@module_file@\", \"@arg_PURPOSE@\",
                                      \"@PELLAMORVINT_PROGRAM_PACKAGE@\", \"@library_package@\",
                                      \"@interface@\", \"\"};
  static const LoadedModule loaded = loadModule(module);
  if (loaded.offered == nullptr) problem = loaded.problem;
  return static_cast<const @table@*>(loaded.offered);
}

}  // namespace pellamorvint
")
  add_library(pellamorvint_${name}_loaded STATIC ${generated}_loaded.cpp)
  target_include_directories(pellamorvint_${name}_loaded PRIVATE ${library_headers})
  target_compile_definitions(pellamorvint_${name}_loaded PRIVATE ${library_definitions})
  target_link_libraries(pellamorvint_${name}_loaded PUBLIC pellamorvint_modules)

  # The tests' side: the library's own functions.
  file(CONFIGURE OUTPUT ${generated}_linked.cpp @ONLY CONTENT "${made_by}
#include \"@header@\"

namespace pellamorvint {

template <>
const @table@* loadedLibrary<@table@>(std::string&) {
  static constexpr @table@ table = @table@::ofLinkedLibrary();
  return &table;
}

}  // namespace pellamorvint
")
  add_library(pellamorvint_${name}_linked STATIC ${generated}_linked.cpp)
  target_link_libraries(pellamorvint_${name}_linked PUBLIC pellamorvint_core ${arg_LIBRARY})

  # The back-end sees the library's headers only.
  target_include_directories(${arg_FOR} PRIVATE ${library_headers})
  target_compile_definitions(${arg_FOR} PRIVATE ${library_definitions})

  set_property(GLOBAL APPEND PROPERTY PELLAMORVINT_LOADED_LIBRARIES pellamorvint_${name}_loaded)
  set_property(GLOBAL APPEND PROPERTY PELLAMORVINT_LINKED_LIBRARIES pellamorvint_${name}_linked)
endfunction()

# Gives `target` (a test, benchmark or fuzz program, which calls the back-ends in its own
# process) the libraries' tables from the libraries linked, instead of from their modules.
function(pellamorvint_link_libraries_directly target)
  get_property(linked GLOBAL PROPERTY PELLAMORVINT_LINKED_LIBRARIES)
  target_link_libraries(${target} PRIVATE ${linked})
endfunction()
