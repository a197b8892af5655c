# The exported interface comes from two sources that the build checks against each other:
# the Java declarations (compiled into JNI headers the natives must match) and
# src/bridge/natives.inc (one row per native, from which the .def export list is generated).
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
add_custom_target(java_headers DEPENDS ${VELONAR_GEN}/jni.stamp)

set(VELONAR_NATIVES_LIST ${CMAKE_SOURCE_DIR}/src/bridge/natives.inc)
add_custom_command(
  OUTPUT ${VELONAR_GEN}/velonar.def
  COMMAND ${CMAKE_COMMAND} -DLIST=${VELONAR_NATIVES_LIST} -DOUT=${VELONAR_GEN}/velonar.def
          -DARCH=${VELONAR_ARCH} -P
          ${CMAKE_SOURCE_DIR}/cmake/gen_def.cmake
  DEPENDS ${VELONAR_NATIVES_LIST} ${CMAKE_SOURCE_DIR}/cmake/gen_def.cmake
  COMMENT "Generating the export list")
add_custom_target(velonar_def DEPENDS ${VELONAR_GEN}/velonar.def)
