# The release version: one number, project(... VERSION ...), carried by every shipped file's
# version resource, by velonar-call --version and by the package's name.

# Four fields, as a version resource holds them (missing ones are 0).
function(velonar_version_fields version out)
  string(REPLACE "." ";" fields "${version}")
  list(LENGTH fields count)
  while(count LESS 4)
    list(APPEND fields 0)
    math(EXPR count "${count} + 1")
  endwhile()
  foreach(field IN LISTS fields)
    if(NOT field MATCHES "^[0-9]+$" OR field GREATER 65535)
      message(FATAL_ERROR "version ${version}: each field is a number from 0 to 65535")
    endif()
  endforeach()
  set(${out} ${fields} PARENT_SCOPE)
endfunction()

# velonar_version_resource(<target> <file name> <description> [VERSION <a.b.c.d>])
# Gives the target a version resource: file and product version (the project's, or VERSION),
# the product name, the description and the file's own name.
function(velonar_version_resource target file_name description)
  cmake_parse_arguments(arg "" "VERSION" "" ${ARGN})
  if(NOT arg_VERSION)
    set(arg_VERSION ${PROJECT_VERSION})
  endif()
  velonar_version_fields(${arg_VERSION} fields)
  list(JOIN fields "," rc_version_fields)
  list(JOIN fields "." rc_version_text)
  set(rc_product_version ${arg_VERSION})
  set(rc_description "${description}")
  set(rc_file_name ${file_name})
  get_filename_component(rc_internal_name ${file_name} NAME_WE)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(rc_file_type VFT_APP)
  else()
    set(rc_file_type VFT_DLL)
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# The description of the shipped library, with its architecture.
set(VELONAR_LIBRARY_DESCRIPTION
    "velonar native library for the Java installer runtime (${VELONAR_ARCH})")

# For the scripts that package a build.
file(WRITE ${CMAKE_BINARY_DIR}/velonar-version.txt "${PROJECT_VERSION}\n")
