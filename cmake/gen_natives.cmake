# Reads the natives list (src/bridge/natives.inc) against what javac made of the Java
# declarations, and writes what the build derives from the list. Each row's signature is
# checked against the `Signature:` comment javac wrote for the method into the class's JNI
# header, and gives the row's argument bytes; every native the Java classes declare must have
# its row, and every row a declaration.
#
#   -DLIST=<natives.inc> -DJNI=<javac -h directory> -DCLASSES=<javac -d directory>
#   -DARCH=x86|x64 -DDEF=<.def to write> [-DHEADER=<header to write> -DJAVAP=<javap>]
#
# The .def export list: on 32-bit Windows (x86) the decorated stdcall names, and the linker
# checks each count against the function itself, since the .def names the internal stdcall
# symbol with the same count; on 64-bit Windows (x64) there is one calling convention and no
# decoration, so the exports are the plain JNI names.
#
# The header (velonar/natives.h) includes javac's prototypes and gives the package path, the
# natives' C names, argument bytes and export names, each native's typed pointer, and the
# classes the natives make objects of with their constructors (checked against the class
# files with javap), for the library, the host, the tool and the tests.
#
# With -DFORWARD=<module> the .def is instead that of a module that forwards every entry to
# <module>, leaving out the native named by -DOMIT=<Class>.<method>, under the module name
# -DMODULE (a fixture for registration failures).
cmake_minimum_required(VERSION 3.21)

function(fail message)
  message(FATAL_ERROR "${LIST}: ${message}")
endfunction()

# Signatures hold ';' and '[', which CMake lists treat specially, so they are read with
# '|' and '<' in their place, and written back as they were.
function(read_lines file out)
  file(READ ${file} text)
  string(REPLACE ";" "|" text "${text}")
  string(REPLACE "[" "<" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()
function(as_written text out)
  string(REPLACE "|" ";" text "${text}")
  string(REPLACE "<" "[" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# ---- the rows ----
# The interface's rows (VELONAR_NATIVE, with their registration) and the public API's own
# (VELONAR_API_NATIVE), which registerNatives never binds. `natives` holds both, the
# interface's first; `api_natives` the API's.
read_lines(${LIST} rows)
list(FILTER rows INCLUDE REGEX "^VELONAR_(API_)?NATIVE\\(")
set(natives "")
set(api_natives "")
set(classes "")
set(api_classes "")
foreach(row IN LISTS rows)
  if(row MATCHES "^VELONAR_NATIVE\\(([A-Za-z0-9]+), ([A-Za-z0-9]+), \"([^\"]+)\", ([01]), \"[^\"]*\", \"[^\"]+\"\\)$")
    set(api FALSE)
  elseif(row MATCHES "^VELONAR_API_NATIVE\\(([A-Za-z0-9]+), ([A-Za-z0-9]+), \"([^\"]+)\", \"[^\"]*\", \"[^\"]+\"\\)$")
    set(api TRUE)
  else()
    as_written("${row}" row)
    fail("malformed row: ${row}")
  endif()
  set(native ${CMAKE_MATCH_1}.${CMAKE_MATCH_2})
  if(native IN_LIST natives)
    fail("${native} has two rows")
  endif()
  list(APPEND natives ${native})
  set(cls_${native} ${CMAKE_MATCH_1})
  set(method_${native} ${CMAKE_MATCH_2})
  set(sig_${native} ${CMAKE_MATCH_3})
  if(api)
    list(APPEND api_natives ${native})
    if(CMAKE_MATCH_1 IN_LIST classes)
      fail("${native}: the class ${CMAKE_MATCH_1} has rows of the interface, not of the API")
    endif()
    if(NOT CMAKE_MATCH_1 IN_LIST api_classes)
      list(APPEND api_classes ${CMAKE_MATCH_1})
    endif()
  else()
    if(api_natives)
      fail("${native}: the interface's rows come before the API's")
    endif()
    if(NOT CMAKE_MATCH_1 IN_LIST classes)
      list(APPEND classes ${CMAKE_MATCH_1})
    endif()
  endif()

  # The argument bytes of the stdcall name: 8 for the JNIEnv* and the jclass, then 4 for an
  # object, an array or a primitive, 8 for a long or a double.
  string(REGEX REPLACE "^\\(([^)]*)\\).*$" "\\1" params "${sig_${native}}")
  string(REGEX REPLACE "<*L[^|]*[|]" "A" params "${params}")
  string(REGEX REPLACE "<+." "A" params "${params}")
  string(REGEX REPLACE "[JD]" "WW" params "${params}")
  string(LENGTH "${params}" units)
  math(EXPR bytes_${native} "8 + 4 * ${units}")
endforeach()

# ---- the packages: where javac put the classes of the rows ----
# A class of the rows is the one of its simple name for which javac wrote a JNI header (other
# packages may hold classes of the same name without natives). The interface's classes share
# one package, the API's another.
function(package_of cls out)
  file(GLOB_RECURSE found RELATIVE ${CLASSES} ${CLASSES}/${cls}.class)
  set(with_natives "")
  foreach(file IN LISTS found)
    get_filename_component(path ${file} DIRECTORY)
    string(REPLACE "/" "_" header ${path})
    if(EXISTS ${JNI}/${header}_${cls}.h)
      list(APPEND with_natives ${path})
    endif()
  endforeach()
  list(LENGTH with_natives n)
  if(NOT n EQUAL 1)
    fail("class ${cls} declares natives in ${n} packages (${with_natives}), not in one")
  endif()
  set(${out} ${with_natives} PARENT_SCOPE)
endfunction()
function(common_package list out)
  set(package "")
  foreach(cls IN LISTS ${list})
    package_of(${cls} path)
    if(package STREQUAL "")
      set(package ${path})
    elseif(NOT package STREQUAL path)
      fail("class ${cls} is in ${path}, the others in ${package}: the natives share one package")
    endif()
    # The C names paste the package in with '/' as '_'; a package that needs JNI's escapes
    # ('_' as _1, other characters as _0xxxx) would need them written out here.
    if(NOT path MATCHES "^[A-Za-z][A-Za-z0-9]*(/[A-Za-z][A-Za-z0-9]*)*$")
      fail("the package ${path} needs JNI name escapes, which this generator does not write")
    endif()
  endforeach()
  set(${out} ${package} PARENT_SCOPE)
endfunction()
common_package(classes package)
common_package(api_classes api_package)
string(REPLACE "/" "_" mangled ${package})
set(prefix Java_${mangled}_)
if(api_classes AND package STREQUAL api_package)
  fail("the API's natives share the package of the interface's (${package})")
endif()
foreach(native IN LISTS natives)
  if(native IN_LIST api_natives)
    set(path ${api_package})
  else()
    set(path ${package})
  endif()
  string(REPLACE "/" "_" mangled_${native} ${path})
  set(prefix_${native} Java_${mangled_${native}}_)
  set(prefix_${cls_${native}} Java_${mangled_${native}}_)
  set(mangled_${cls_${native}} ${mangled_${native}})
endforeach()

# ---- javac's declarations: every native of every generated header ----
file(GLOB headers ${JNI}/*.h)
set(declared "")
foreach(header IN LISTS headers)
  read_lines(${header} lines)
  set(sig "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^ \\* Signature: (.+)$")
      set(sig ${CMAKE_MATCH_1})
    elseif(line MATCHES "^JNIEXPORT .* JNICALL (Java_[A-Za-z0-9_]+)$")
      list(APPEND declared ${CMAKE_MATCH_1})
      set(javac_${CMAKE_MATCH_1} ${sig})
      set(header_${CMAKE_MATCH_1} ${header})
    endif()
  endforeach()
endforeach()

# ---- each row against its declaration ----
foreach(native IN LISTS natives)
  set(name ${prefix_${native}}${cls_${native}}_${method_${native}})
  set(sig ${sig_${native}})
  as_written("${sig}" written)
  if(NOT name IN_LIST declared)
    fail("${native} has a row, but no Java class declares it native (javac wrote no ${name})")
  endif()
  list(REMOVE_ITEM declared ${name})
  # javac's comment writes a nested class's '$' as '/'; that the row's names are the classes
  # themselves is checked against the class files.
  string(REPLACE "$" "/" comparable "${sig}")
  if(NOT comparable STREQUAL javac_${name})
    as_written("${javac_${name}}" theirs)
    fail("${native}: the row's signature is ${written}, the Java declaration's ${theirs} (${header_${name}})")
  endif()
  string(REGEX MATCHALL "L[^|]+[|]" types "${sig}")
  foreach(type IN LISTS types)
    string(REGEX REPLACE "^L(.*)[|]$" "\\1" type "${type}")
    if(NOT type MATCHES "^java/" AND NOT EXISTS ${CLASSES}/${type}.class)
      fail("${native}: the signature ${written} names ${type}, which is not a class of the Java declarations")
    endif()
  endforeach()
endforeach()
if(declared)
  list(GET declared 0 name)
  fail("${header_${name}} declares ${name}, which has no row")
endif()

# ---- the .def ----
if(NOT MODULE)
  set(MODULE velonar.dll)
endif()
set(def "LIBRARY \"${MODULE}\"\nEXPORTS\n")
foreach(native IN LISTS natives)
  set(name ${prefix_${native}}${cls_${native}}_${method_${native}})
  if(ARCH STREQUAL "x64")
    set(exported ${name})
    set(internal ${name})
  else()
    set(exported _${name}@${bytes_${native}})
    set(internal ${name}@${bytes_${native}})
  endif()
  if(FORWARD)
    if(NOT native STREQUAL OMIT)
      string(APPEND def "  ${exported} = ${FORWARD}.${exported}\n")
    endif()
  elseif(ARCH STREQUAL "x64")
    string(APPEND def "  ${exported}\n")
  else()
    string(APPEND def "  ${exported} = ${internal}\n")
  endif()
endforeach()
if(FORWARD)
  string(APPEND def "  registerNatives = ${FORWARD}.registerNatives\n")
else()
  string(APPEND def "  registerNatives\n")
endif()
file(WRITE ${DEF}.tmp "${def}")
file(COPY_FILE ${DEF}.tmp ${DEF} ONLY_IF_DIFFERENT)

# ---- the header ----
if(NOT HEADER)
  return()
endif()
# ---- the classes the natives make objects of ----
# Each with the constructor the natives call, given to the library, the host and the tool as
# VELONAR_<name>_CLASS and VELONAR_<name>_CONSTRUCTOR, and checked here against the class files
# (javap): those of the Java declarations, and the JDK's own for java/lang. The picker's result
# lives in the package of the natives.
set(made PICKER_RESULT EXPAND_STRING INTEGER)
set(made_PICKER_RESULT ${package}/ObjectPicker\$Result)
set(made_PICKER_RESULT_constructor
    "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V")
set(made_PICKER_RESULT_doc "the result of ObjectPicker.show0, one per selected object")
set(made_EXPAND_STRING com/vandrelix/api/windows/WinRegistry\$ExpandString)
set(made_EXPAND_STRING_constructor "(Ljava/lang/String;)V")
set(made_EXPAND_STRING_doc "a REG_EXPAND_SZ string, which getValue0 returns and setValue0 takes")
set(made_INTEGER java/lang/Integer)
set(made_INTEGER_constructor "(I)V")
set(made_INTEGER_doc "a REG_DWORD value, which getValue0 returns and setValue0 takes")

set(binary_names "")
foreach(name IN LISTS made)
  string(REPLACE "/" "." binary_${name} "${made_${name}}")
  list(APPEND binary_names "${binary_${name}}")
endforeach()
execute_process(COMMAND ${JAVAP} -s -p -cp ${CLASSES} ${binary_names}
                OUTPUT_VARIABLE javap_output ERROR_VARIABLE javap_error RESULT_VARIABLE javap_result)
if(NOT javap_result EQUAL 0)
  fail("the classes the natives make objects of (cmake/gen_natives.cmake): javap cannot read them: ${javap_error}")
endif()
# Each constructor's descriptor, as "<binary name>|<descriptor>", written as read_lines writes
# text (with '|' for ';' and '<' for '[', which CMake lists treat specially; ']' as '>').
string(REPLACE ";" "|" javap_output "${javap_output}")
string(REPLACE "[" "<" javap_output "${javap_output}")
string(REPLACE "]" ">" javap_output "${javap_output}")
string(REPLACE "\n" ";" javap_lines "${javap_output}")
set(constructors "")
set(current "")
set(member "")
foreach(line IN LISTS javap_lines)
  if(line MATCHES "^[a-z ]*(class|interface) ([^ ]+)")
    set(current ${CMAKE_MATCH_2})
  elseif(line MATCHES "^  [^ ]")
    string(REGEX REPLACE "^  ([a-z]+ )*" "" member "${line}")
  elseif(line MATCHES "^    descriptor: (.+)$" AND NOT current STREQUAL "")
    string(FIND "${member}" "${current}(" at)
    if(at EQUAL 0)
      list(APPEND constructors "${current}|${CMAKE_MATCH_1}")
    endif()
    set(member "")
  endif()
endforeach()
foreach(name IN LISTS made)
  string(REPLACE ";" "|" wanted "${made_${name}_constructor}")
  string(REPLACE "[" "<" wanted "${wanted}")
  if(NOT "${binary_${name}}|${wanted}" IN_LIST constructors)
    fail("the classes the natives make objects of (cmake/gen_natives.cmake): ${made_${name}} has no constructor ${made_${name}_constructor}")
  endif()
endforeach()

set(h "// Generated by cmake/gen_natives.cmake from src/bridge/natives.inc and the JNI headers\n")
string(APPEND h "// javac writes for the Java declarations; edit those instead.\n")
string(APPEND h "#ifndef VELONAR_NATIVES_H\n#define VELONAR_NATIVES_H\n\n#include <jni.h>\n\n")
string(APPEND h "// javac's prototypes: a native whose definition differs from its Java declaration does\n")
string(APPEND h "// not compile.\n")
foreach(cls IN LISTS classes api_classes)
  string(APPEND h "#include \"${mangled_${cls}}_${cls}.h\"\n")
endforeach()
string(APPEND h "
// The package of the interface's classes, as a class path prefix: VELONAR_PACKAGE_PATH
// \"Registry\" is the path of the class Registry. The public API's own natives are declared in
// VELONAR_API_PACKAGE_PATH \"NativeCalls\".
#define VELONAR_PACKAGE_PATH \"${package}/\"
#define VELONAR_API_PACKAGE_PATH \"${api_package}/\"

// A native's C name, VELONAR_JNI(Registry, keyExists0), and the same name as text, each with
// the package of its class.
#define VELONAR_PASTE_OF(a, b) a##b
#define VELONAR_PASTE(a, b) VELONAR_PASTE_OF(a, b)
#define VELONAR_JNI(cls, method) VELONAR_PASTE(VELONAR_PREFIX_##cls, cls##_##method)
#define VELONAR_JNI_NAME(cls, method) VELONAR_PREFIX_TEXT_##cls #cls \"_\" #method
// The JNI names' prefix of the interface's classes, \"Java_<package>_\".
#define VELONAR_JNI_PREFIX_TEXT \"${prefix}\"
")
foreach(cls IN LISTS classes api_classes)
  string(APPEND h "#define VELONAR_PREFIX_${cls} ${prefix_${cls}}\n")
  string(APPEND h "#define VELONAR_PREFIX_TEXT_${cls} \"${prefix_${cls}}\"\n")
endforeach()
string(APPEND h "
// A native's argument bytes, which its decorated 32-bit name carries:
// VELONAR_ARGUMENT_BYTES(Registry, keyExists0).
#define VELONAR_ARGUMENT_BYTES(cls, method) VELONAR_ARGUMENT_BYTES_##cls##_##method
")
foreach(native IN LISTS natives)
  string(APPEND h "#define VELONAR_ARGUMENT_BYTES_${cls_${native}}_${method_${native}} ${bytes_${native}}\n")
endforeach()
string(APPEND h "
// A native's export name: the decorated stdcall name on 32-bit Windows, the plain JNI name on
// 64-bit Windows, where there is one calling convention.
#define VELONAR_TEXT_OF(x) #x
#define VELONAR_TEXT(x) VELONAR_TEXT_OF(x)
#ifdef _WIN64
#define VELONAR_EXPORT_NAME(cls, method) VELONAR_JNI_NAME(cls, method)
#else
#define VELONAR_EXPORT_NAME(cls, method) \\
  \"_\" VELONAR_JNI_NAME(cls, method) \"@\" VELONAR_TEXT(VELONAR_ARGUMENT_BYTES(cls, method))
#endif

// The classes the natives make objects of, and the constructor each is made with.
")
foreach(name IN LISTS made)
  string(APPEND h "// ${made_${name}_doc}\n")
  string(APPEND h "#define VELONAR_${name}_CLASS \"${made_${name}}\"\n")
  string(APPEND h "#define VELONAR_${name}_CONSTRUCTOR \"${made_${name}_constructor}\"\n")
endforeach()
string(APPEND h "
#ifdef __cplusplus
namespace velonar::native {
// Those of the Java declarations (the JDK declares its own), for a host to declare.
struct MadeClass {
  const char* path;
  const char* constructor;
};
inline constexpr MadeClass kDeclaredMadeClasses[] = {
")
foreach(name IN LISTS made)
  if(NOT made_${name} MATCHES "^java/")
    string(APPEND h "    {VELONAR_${name}_CLASS, VELONAR_${name}_CONSTRUCTOR},\n")
  endif()
endforeach()
string(APPEND h "};
}  // namespace velonar::native
#endif

")
string(APPEND h "#ifdef __cplusplus
// Each native's typed pointer: velonar::native::Registry::keyExists0 is the type of
// &VELONAR_JNI(Registry, keyExists0).
namespace velonar::native {
")
foreach(cls IN LISTS classes api_classes)
  string(APPEND h "namespace ${cls} {\n")
  foreach(native IN LISTS natives)
    if(cls_${native} STREQUAL cls)
      string(APPEND h "using ${method_${native}} = decltype(&${prefix_${cls}}${cls}_${method_${native}});\n")
    endif()
  endforeach()
  string(APPEND h "}  // namespace ${cls}\n")
endforeach()
string(APPEND h "}  // namespace velonar::native\n#endif\n\n#endif\n")
file(WRITE ${HEADER}.tmp "${h}")
file(COPY_FILE ${HEADER}.tmp ${HEADER} ONLY_IF_DIFFERENT)
