# The program's libraries: one per folder of src/ (a folder may split off a
# part of its own, as content does), each made by nrv_add_library so that all
# of them get the same compile settings, strict string casts, precompiled
# headers and include path, and so that none uses what its place in
# src/layers.txt does not allow.

# src/layers.txt: the folders in dependency order, "widgets" marking those
# that may use Qt Widgets. scripts/check-layering.sh reads it too.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/layers.txt nrv_layer_lines REGEX "^[a-z]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/layers.txt)
set(NRV_FOLDERS)
set(NRV_WIDGETS_FOLDERS)
foreach(line IN LISTS nrv_layer_lines)
  string(REGEX MATCH "^[a-z]+" dir "${line}")
  list(APPEND NRV_FOLDERS ${dir})
  if(line MATCHES "^[a-z]+[ \t]+widgets([ \t]|$)")
    list(APPEND NRV_WIDGETS_FOLDERS ${dir})
  endif()
endforeach()

# nrv_add_library(<name> [WIDGETS] [SOURCES <file>...] [SUBDIRS <dir>...]
#                 [EXCLUDE <file>...] [DEPS <library>...])
#
# Makes the static library <name> (nrv_<folder> or nrv_<folder>_<part>) of
# the src/ folder being read. Its sources are SOURCES, or else every .cpp
# file of the folder and of its SUBDIRS but those in EXCLUDE. It links Qt
# Core, Qt Widgets too with WIDGETS, and DEPS: libraries of the folders
# before it in src/layers.txt (or of its own folder, made before it) and
# outside libraries. The users of the library get its include path and
# DEPS. Configuring fails when a core folder would use Qt Widgets, directly
# or through a library, or when a library of the project is used before it
# is made: a folder later in the order, or one that makes no such library.
function(nrv_add_library name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "WIDGETS" "" "SOURCES;SUBDIRS;EXCLUDE;DEPS")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "nrv_add_library(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT folder IN_LIST NRV_FOLDERS)
    message(FATAL_ERROR "nrv_add_library(${name}): src/${folder} is not listed in src/layers.txt")
  endif()
  if(NOT name MATCHES "^nrv_${folder}(_[a-z]+)?$")
    message(FATAL_ERROR "nrv_add_library(${name}): a library of src/${folder} is named nrv_${folder} or nrv_${folder}_<part>")
  endif()

  set(widgetsVia)
  if(ARG_WIDGETS)
    set(widgetsVia WIDGETS)
  endif()
  foreach(dep IN LISTS ARG_DEPS)
    if(dep MATCHES "Widgets")
      set(widgetsVia ${dep})
    elseif(dep MATCHES "^nrv_")
      if(NOT TARGET ${dep})
        message(FATAL_ERROR "${name} uses ${dep}, which is not made before it: "
                            "it belongs to a folder after src/${folder} in src/layers.txt, or to none")
      endif()
      get_target_property(depWidgets ${dep} NRV_WIDGETS)
      if(depWidgets)
        set(widgetsVia ${dep})
      endif()
    endif()
  endforeach()
  if(widgetsVia AND NOT folder IN_LIST NRV_WIDGETS_FOLDERS)
    message(FATAL_ERROR "${name}: src/${folder} is a core folder and may not use Qt Widgets "
                        "(src/layers.txt), but it would through ${widgetsVia}")
  endif()

  if(ARG_SOURCES)
    if(ARG_SUBDIRS OR ARG_EXCLUDE)
      message(FATAL_ERROR "nrv_add_library(${name}): SOURCES names the files; SUBDIRS and EXCLUDE go without it")
    endif()
    set(sources ${ARG_SOURCES})
  else()
    set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    foreach(sub IN LISTS ARG_SUBDIRS)
      list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp)
    endforeach()
    file(GLOB sources CONFIGURE_DEPENDS ${patterns})
    foreach(excluded IN LISTS ARG_EXCLUDE)
      if(NOT ${CMAKE_CURRENT_SOURCE_DIR}/${excluded} IN_LIST sources)
        message(FATAL_ERROR "nrv_add_library(${name}): EXCLUDE names ${excluded}, which is not a source of src/${folder}")
      endif()
      list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
    endforeach()
  endif()

  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  set(qt Qt6::Core)
  if(ARG_WIDGETS)
    set(qt Qt6::Widgets)
  endif()
  # The project's libraries first, then Qt, then the outside libraries.
  set(ownDeps ${ARG_DEPS})
  list(FILTER ownDeps INCLUDE REGEX "^nrv_")
  set(outsideDeps ${ARG_DEPS})
  list(FILTER outsideDeps EXCLUDE REGEX "^nrv_")
  target_link_libraries(${name} PUBLIC nrv_compile_settings ${ownDeps} ${qt} ${outsideDeps})
  nrv_strict_strings(${name})
  if(widgetsVia)
    nrv_precompile(${name} WIDGETS)
    set_target_properties(${name} PROPERTIES NRV_WIDGETS ON)
  else()
    nrv_precompile(${name})
  endif()
  set_property(GLOBAL APPEND PROPERTY NRV_LIBRARIES ${name})
endfunction()
