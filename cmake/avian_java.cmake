# Java code that Avian runs, compiled against Avian's class library: java/ (the declarations,
# the public API, the loader) and the caller's own sources, as Java 8 class files in one
# folder. All of java/ but BundledLibrary, the loader's extraction for a class library with
# java.nio.file's owners and access lists, which Avian's class library lacks and which Avian
# never runs (the loader extracts through java.io there): it is compiled against the JDK and
# the rest against Avian's class library beside its class file, so that a class Avian runs
# (the API, the loader's other paths) that used what Avian lacks would not compile. Avian's
# reflection classes are generic, hence no rawtypes warning.
#
#   velonar_avian_javac(<commands-var> <inputs-var> <classes> <sources...>)
#
# sets <commands-var> to the COMMAND ... lines for an add_custom_command, which write
# <classes> afresh, and <inputs-var> to the files they read, for its DEPENDS.
include(${CMAKE_SOURCE_DIR}/cmake/avian.cmake)
include_guard(GLOBAL)

function(velonar_avian_javac commands inputs classes)
  set(package com/vandrelix/velonar)
  set(bundled ${CMAKE_SOURCE_DIR}/java/${package}/BundledLibrary.java)
  file(GLOB_RECURSE declarations CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/java/*.java)
  list(REMOVE_ITEM declarations ${bundled})
  set(jdk ${classes}-jdk)
  set(${commands}
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${classes} ${jdk}
      COMMAND ${JAVAC} --release 8 -encoding UTF-8 -Xlint:all -Werror -sourcepath
              ${CMAKE_SOURCE_DIR}/java -d ${jdk}/all ${bundled}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${jdk}/only/${package} ${classes}/${package}
      COMMAND ${CMAKE_COMMAND} -E copy ${jdk}/all/${package}/BundledLibrary.class ${jdk}/only/${package}/
      COMMAND ${JAVAC} -source 8 -target 8 -bootclasspath ${AVIAN_DIR}/classpath -encoding UTF-8
              -Xlint:all,-options,-rawtypes -Werror -cp ${jdk}/only -d ${classes} ${declarations} ${ARGN}
      COMMAND ${CMAKE_COMMAND} -E copy ${jdk}/only/${package}/BundledLibrary.class ${classes}/${package}/
      PARENT_SCOPE)
  set(${inputs} ${declarations} ${bundled} ${ARGN} ${AVIAN_DIR}/recipe PARENT_SCOPE)
endfunction()
