# `pellamorvint --version` names the back-ends compiled in. The list is read off the build once
# every folder has been configured: each back-end library the program links (pellamorvint_<name>)
# and each platform/<name>/ folder whose sources went into the core. So a back-end shows up there
# exactly when it is built in, and nobody has to keep a list by hand. A back-end in a module of
# its own (the window) is left out here: the program lists it itself, as installed or not.

# How --version shows a back-end, said by its own folder: KIND display, lines, other (the
# default) or module (listed by the program itself); LABEL, its name unless given; LIBRARY, what
# it is built on, with the version this build found.
function(pellamorvint_describe_back_end name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "KIND;LABEL;LIBRARY" "")
  foreach(field KIND LABEL LIBRARY)
    set_property(GLOBAL PROPERTY PELLAMORVINT_BACK_END_${field}_${name} "${arg_${field}}")
  endforeach()
endfunction()

function(pellamorvint_list_back_ends)
  set(names "")
  get_target_property(linked pellamorvint LINK_LIBRARIES)
  # The libraries' tables that the program loads from modules are no back-ends of their own.
  get_property(loaded_libraries GLOBAL PROPERTY PELLAMORVINT_LOADED_LIBRARIES)
  list(REMOVE_ITEM linked pellamorvint_core ${loaded_libraries})
  foreach(library IN LISTS linked)
    if(library MATCHES "^pellamorvint_(.+)$")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  get_target_property(core_sources pellamorvint_core SOURCES)
  foreach(source IN LISTS core_sources)
    if(source MATCHES "(^|/)platform/([^/]+)/")
      list(APPEND names "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(found ${names})
  set(sorted "")
  # Shown in this order: the displays, the simulated module, then the optional back-ends as
  # their list has them.
  set(ordered window terminal headless simulator ${PELLAMORVINT_OPTIONAL_BACK_ENDS})
  list(REMOVE_DUPLICATES ordered)
  list(REMOVE_ITEM names ${ordered})
  foreach(name IN LISTS ordered)
    if(name IN_LIST found)
      list(APPEND sorted "${name}")
    endif()
  endforeach()
  set(names ${sorted} ${names})

  set(display "")
  set(lines "")
  set(other "")
  foreach(name IN LISTS names)
    get_property(kind GLOBAL PROPERTY PELLAMORVINT_BACK_END_KIND_${name})
    get_property(label GLOBAL PROPERTY PELLAMORVINT_BACK_END_LABEL_${name})
    get_property(library GLOBAL PROPERTY PELLAMORVINT_BACK_END_LIBRARY_${name})
    set(shown "${name}")
    if(label)
      set(shown "${label}")
    endif()
    if(library)
      string(APPEND shown " (${library})")
    endif()
    if(kind STREQUAL "display")
      list(APPEND display "${shown}")
    elseif(kind STREQUAL "lines")
      list(APPEND lines "${shown}")
    elseif(kind STREQUAL "module")
      continue()
    else()
      list(APPEND other "${shown}")
    endif()
  endforeach()
  list(JOIN display ", " display)
  list(JOIN lines ", " lines)
  list(JOIN other ", " other)
  target_compile_definitions(pellamorvint PRIVATE
    PELLAMORVINT_DISPLAY_BACK_ENDS="${display}"
    PELLAMORVINT_LINE_BACK_ENDS="${lines}"
    PELLAMORVINT_OTHER_BACK_ENDS="${other}")
endfunction()
