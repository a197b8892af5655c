# The flags the targets of our own share, as interface targets to link:
#   velonar_warnings       the warnings of every target (errors unless VELONAR_WERROR is off)
#   velonar_lint_warnings  the lint pass's further warnings for the library's sources, on
#                          with VELONAR_EXTRA_WARNINGS (scripts/lint builds the library so)
#   velonar_static_link    the static runtime, so the library and the test programs need no
#                          mingw DLL
add_library(velonar_warnings INTERFACE)
target_compile_options(velonar_warnings INTERFACE -Wall -Wextra -Wno-missing-field-initializers
                                                  -Wno-cast-function-type)
if(VELONAR_WERROR)
  target_compile_options(velonar_warnings INTERFACE -Werror)
endif()

# Chosen to hold for both bitnesses. Left out: -Wsign-conversion (a JNI length is a signed
# jsize wherever it meets a size_t) and -Wcast-align (Windows hands out records in byte
# buffers that its allocators align).
set(VELONAR_LINT_WARNINGS
    -Wduplicated-branches -Wduplicated-cond -Wlogical-op -Wnull-dereference -Wuseless-cast
    -Wshadow -Wconversion -Wold-style-cast -Wcast-qual -Wpointer-arith -Wundef
    -Wformat=2 -Wformat-overflow=2 -Wformat-truncation=2 -Wstringop-overflow=4
    -Warray-bounds=2 -Wshift-overflow=2 -Wimplicit-fallthrough=5 -Wdouble-promotion
    -Wfloat-equal -Wvla -Walloca -Wtrampolines -Wmissing-declarations -Wredundant-decls
    -Wextra-semi -Wnon-virtual-dtor -Woverloaded-virtual -Wsuggest-override
    -Wzero-as-null-pointer-constant -Wsign-promo -Wctor-dtor-privacy -Wmismatched-tags
    -Wredundant-tags -Wstrict-null-sentinel -Wcomma-subscript -Wvolatile)
add_library(velonar_lint_warnings INTERFACE)
if(VELONAR_EXTRA_WARNINGS)
  target_compile_options(velonar_lint_warnings
                         INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:${VELONAR_LINT_WARNINGS}>")
endif()

add_library(velonar_static_link INTERFACE)
target_link_options(velonar_static_link INTERFACE -static -static-libgcc -static-libstdc++)
