# The Linux self-extractor alone, for a processor the build machine is not (see
# cmake/aarch64-linux-gnu.cmake): the maker, the tests and the benchmarks are the host build's.
# Static and stripped, so that a .run starts whatever C library the target has. It is linked
# against glibc: the stub calls nothing that loads modules at run time (no user, group or host
# look-up, no iconv, no setlocale), so the static library serves it as it is.
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release)
endif()

add_compile_options(-Wall -Wextra)
add_executable(vsfx ${VSFX_CONSOLE_SOURCES} ${VSFX_ENGINE_SOURCES}
  platform/posix/platform_posix.cpp platform/posix/text_rules_posix.cpp ui/text_table.cpp)
target_include_directories(vsfx PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(vsfx PRIVATE -fno-exceptions -fno-rtti -fno-threadsafe-statics
  -fno-asynchronous-unwind-tables -ffunction-sections -fdata-sections)
# A link that would make a static program call into a shared module is an error, not a
# warning that nobody reads: such a program fails only on the machine it was meant for.
target_link_options(vsfx PRIVATE -static -s -Wl,--gc-sections -Wl,--fatal-warnings)
