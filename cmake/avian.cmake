# Avian, the Java virtual machine of the Java suite and of the call benchmark, built by
# scripts/avian for this build's bitness into avian/ of the build tree: once, and again only
# when the script, its patches or our jni_md.h change. Defines AVIAN_DIR and the target avian.
set(AVIAN_DIR ${CMAKE_BINARY_DIR}/avian)
include_guard(GLOBAL)
file(GLOB avian_patches CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/java/avian/*.patch)
add_custom_command(
  OUTPUT ${AVIAN_DIR}/recipe ${AVIAN_DIR}/avian.exe ${AVIAN_DIR}/jvm.dll
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/avian ${VELONAR_ARCH} ${AVIAN_DIR}
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/avian ${avian_patches}
          ${CMAKE_SOURCE_DIR}/src/bridge/jni/jni_md.h
  COMMENT "Building Avian (${VELONAR_ARCH}) into ${AVIAN_DIR}"
  USES_TERMINAL)
add_custom_target(avian ALL DEPENDS ${AVIAN_DIR}/recipe)
