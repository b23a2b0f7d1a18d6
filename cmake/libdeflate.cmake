# libdeflate from third_party/libdeflate (see third_party/README.md): a static library for
# vsfx-make, built the same way for Linux and for Windows, so that both makers compress alike.
enable_language(C)
file(GLOB VSFX_LIBDEFLATE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/third_party/libdeflate/lib/*.c
  ${CMAKE_SOURCE_DIR}/third_party/libdeflate/lib/x86/*.c
  ${CMAKE_SOURCE_DIR}/third_party/libdeflate/lib/arm/*.c)
add_library(vsfx_libdeflate STATIC ${VSFX_LIBDEFLATE_SOURCES})
set_target_properties(vsfx_libdeflate PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
target_include_directories(vsfx_libdeflate PUBLIC ${CMAKE_SOURCE_DIR}/third_party/libdeflate)
# Its own code, its own warnings: the project's -Wall -Wextra are not turned on it.
target_compile_options(vsfx_libdeflate PRIVATE -O2 -w)
