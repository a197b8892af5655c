# Writes the .def export list from the natives list. Each row's byte count is checked
# against its signature here; the linker checks it against the function itself, since the
# .def names the internal stdcall symbol with the same count.
#
# With -DFORWARD=<module> it writes instead the exports of a module that forwards every
# entry to <module>, leaving out the native named by -DOMIT=<Class>.<method>, under the
# module name -DMODULE (a fixture for registration failures).
cmake_policy(SET CMP0007 NEW)

# Signatures hold ';' and '[', which CMake lists treat specially, so they are read with
# '|' and '<' in their place.
file(READ ${LIST} text)
string(REPLACE ";" "|" text "${text}")
string(REPLACE "[" "<" text "${text}")
string(REPLACE "\n" ";" rows "${text}")
list(FILTER rows INCLUDE REGEX "^VELONAR_NATIVE\\(")
if(NOT MODULE)
  set(MODULE velonar.dll)
endif()
set(def "LIBRARY \"${MODULE}\"\nEXPORTS\n")
set(count 0)
foreach(row IN LISTS rows)
  if(NOT row MATCHES "^VELONAR_NATIVE\\(([A-Za-z0-9]+), ([A-Za-z0-9]+), \"([^\"]+)\", ([0-9]+), ([01])\\)$")
    message(FATAL_ERROR "malformed row: ${row}")
  endif()
  set(cls ${CMAKE_MATCH_1})
  set(method ${CMAKE_MATCH_2})
  set(sig ${CMAKE_MATCH_3})
  set(n ${CMAKE_MATCH_4})
  string(REGEX REPLACE "^\\(([^)]*)\\).*$" "\\1" params "${sig}")
  # Objects and arrays count 4, long and double 8, other primitives 4.
  string(REGEX REPLACE "<*L[^|]*[|]" "A" params "${params}")
  string(REGEX REPLACE "<+." "A" params "${params}")
  string(REGEX REPLACE "[JD]" "WW" params "${params}")
  string(LENGTH "${params}" units)
  math(EXPR expected "8 + 4 * ${units}")
  if(NOT expected EQUAL n)
    message(FATAL_ERROR "${cls}.${method}: signature ${sig} (read with | for ; and < for [) needs ${expected} bytes, the list says ${n}")
  endif()
  set(name "Java_com_vandrelix_runtime_installer_platform_win32_${cls}_${method}")
  if(FORWARD)
    if(NOT "${cls}.${method}" STREQUAL "${OMIT}")
      string(APPEND def "  _${name}@${n} = ${FORWARD}._${name}@${n}\n")
    endif()
  else()
    string(APPEND def "  _${name}@${n} = ${name}@${n}\n")
  endif()
  math(EXPR count "${count} + 1")
endforeach()
if(NOT count EQUAL 70)
  message(FATAL_ERROR "the natives list has ${count} rows, expected 70")
endif()
if(FORWARD)
  string(APPEND def "  registerNatives = ${FORWARD}.registerNatives\n")
else()
  string(APPEND def "  registerNatives\n")
endif()
file(WRITE ${OUT}.tmp "${def}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
