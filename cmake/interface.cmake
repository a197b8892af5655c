# The exported interface comes from two sources that the build checks against each other:
# the Java declarations (compiled into JNI headers the natives must match) and
# src/bridge/natives.inc (one row per native, from which the .def export list and the
# natives header are generated, after each row is checked against javac's declaration).
set(VELONAR_GEN ${CMAKE_BINARY_DIR}/generated)
file(GLOB_RECURSE VELONAR_JAVA_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/java/*.java)
add_custom_command(
  OUTPUT ${VELONAR_GEN}/jni.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VELONAR_GEN}/jni ${VELONAR_GEN}/classes
  COMMAND ${JAVAC} -Xlint:all -Werror -h ${VELONAR_GEN}/jni -d ${VELONAR_GEN}/classes
          ${VELONAR_JAVA_SOURCES}
  COMMAND ${CMAKE_COMMAND} -E touch ${VELONAR_GEN}/jni.stamp
  DEPENDS ${VELONAR_JAVA_SOURCES}
  COMMENT "Compiling the Java declarations into JNI headers")

# The interface's codes from the Java enums and constants, for the library (velonar/api_codes.h)
# and the tool (the names of the codes in a result), and the tool's help from the
# documentation comments: HelpDoclet.java run by javadoc, the enums' codes read from the
# compiled classes, so that neither can differ from the API.
set(VELONAR_API_CODES_HEADER ${VELONAR_GEN}/include/velonar/api_codes.h)
set(VELONAR_CALL_GEN ${VELONAR_GEN}/include/velonar_call)
set(VELONAR_DOCLET ${CMAKE_SOURCE_DIR}/tools/velonar_call/HelpDoclet.java)
find_program(JAVADOC javadoc HINTS ${JDK_HOME}/bin NO_DEFAULT_PATH REQUIRED)
add_custom_command(
  OUTPUT ${VELONAR_API_CODES_HEADER} ${VELONAR_CALL_GEN}/docs.inc ${VELONAR_CALL_GEN}/api_codes.inc
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELONAR_GEN}/doclet ${VELONAR_CALL_GEN}
          ${VELONAR_GEN}/include/velonar
  COMMAND ${JAVAC} -Xlint:all -Werror -d ${VELONAR_GEN}/doclet ${VELONAR_DOCLET}
  COMMAND ${JAVADOC} -quiet -package -doclet HelpDoclet -docletpath ${VELONAR_GEN}/doclet
          --out ${VELONAR_CALL_GEN}/docs.inc --codes ${VELONAR_CALL_GEN}/api_codes.inc
          --header ${VELONAR_API_CODES_HEADER} --classes ${VELONAR_GEN}/classes
          ${VELONAR_JAVA_SOURCES}
  DEPENDS ${VELONAR_DOCLET} ${VELONAR_JAVA_SOURCES} ${VELONAR_GEN}/jni.stamp
  COMMENT "Writing the interface's codes and the help of velonar-call from the Java declarations")

set(VELONAR_NATIVES_LIST ${CMAKE_SOURCE_DIR}/src/bridge/natives.inc)
set(VELONAR_NATIVES_HEADER ${VELONAR_GEN}/include/velonar/natives.h)
# velonar_natives_command(<def> [OUTPUTS <files>] [ARGS <--...>]): a command that checks the
# list against javac's headers and writes <def>, and the OUTPUTS that ARGS asks of
# cmake/gen_natives.py.
find_package(Python3 3.8 REQUIRED COMPONENTS Interpreter)
function(velonar_natives_command def)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "OUTPUTS;ARGS")
  add_custom_command(
    OUTPUT ${def} ${arg_OUTPUTS}
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/gen_natives.py
            --list ${VELONAR_NATIVES_LIST} --jni ${VELONAR_GEN}/jni
            --classes ${VELONAR_GEN}/classes --arch ${VELONAR_ARCH} --def ${def}
            --javap ${JAVAP} ${arg_ARGS}
    DEPENDS ${VELONAR_NATIVES_LIST} ${CMAKE_SOURCE_DIR}/cmake/gen_natives.py
            ${VELONAR_GEN}/jni.stamp
    COMMENT "Checking the natives list against the Java declarations: ${def}")
endfunction()
velonar_natives_command(${VELONAR_GEN}/velonar.def OUTPUTS ${VELONAR_NATIVES_HEADER}
                        ARGS --header ${VELONAR_NATIVES_HEADER})
add_custom_target(velonar_generated DEPENDS ${VELONAR_GEN}/velonar.def ${VELONAR_NATIVES_HEADER}
                                            ${VELONAR_API_CODES_HEADER})
add_custom_target(velonar_call_generated DEPENDS ${VELONAR_CALL_GEN}/docs.inc
                                                 ${VELONAR_CALL_GEN}/api_codes.inc)

# What code that implements or calls the natives compiles against: jni.h with our machine
# types, javac's prototypes, the generated natives header and the codes (generated before any
# of it compiles).
add_library(velonar_jni INTERFACE)
target_include_directories(velonar_jni INTERFACE ${JDK_HOME}/include
                           ${CMAKE_SOURCE_DIR}/src/bridge/jni ${VELONAR_GEN}/jni ${VELONAR_GEN}/include)
add_dependencies(velonar_jni velonar_generated)
