# The Linux build: the engine as a library, the console self-extractor, tools, tests, benchmarks.
option(VSFX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VSFX_TESTS "Build the unit tests" ON)
option(VSFX_BENCH "Build the benchmarks" ON)

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

add_compile_options(-Wall -Wextra)
if(VSFX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The Windows name rule is built here too: vsfx-make warns with it, the unit tests check it.
add_library(vsfx_engine STATIC ${VSFX_ENGINE_SOURCES} platform/posix/platform_posix.cpp
  platform/posix/text_rules_posix.cpp platform/win32/windows_names.cpp ui/text_table.cpp)
target_include_directories(vsfx_engine PUBLIC ${CMAKE_SOURCE_DIR})

# The console front and the Linux self-extractor. It is built static and stripped, so that a
# .run starts on any x86-64 Linux whatever C library it has. With musl (musl-tools) the engine
# and the front are compiled once more against musl's headers, since the stub uses the C library
# only (about 110 KB); without musl it links glibc statically (about 900 KB). The sanitizers
# need their shared run-times: that build links the stub as the tests are linked.
find_file(VSFX_MUSL_SPECS musl-gcc.specs
  PATHS /usr/lib/x86_64-linux-musl /usr/lib/musl/lib /usr/local/musl/lib NO_DEFAULT_PATH)
if(NOT VSFX_SANITIZE AND VSFX_MUSL_SPECS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_executable(vsfx ${VSFX_CONSOLE_SOURCES} ${VSFX_ENGINE_SOURCES}
    platform/posix/platform_posix.cpp platform/posix/text_rules_posix.cpp ui/text_table.cpp)
  target_include_directories(vsfx PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(vsfx PRIVATE -specs=${VSFX_MUSL_SPECS} -fno-exceptions -fno-rtti
    -fno-threadsafe-statics -fno-asynchronous-unwind-tables -ffunction-sections -fdata-sections)
  target_link_options(vsfx PRIVATE -specs=${VSFX_MUSL_SPECS} -static -s -Wl,--gc-sections)
else()
  add_executable(vsfx ${VSFX_CONSOLE_SOURCES})
  target_link_libraries(vsfx vsfx_engine)
  if(NOT VSFX_SANITIZE)
    target_link_options(vsfx PRIVATE -static -s -Wl,--gc-sections)
  endif()
endif()

if(VSFX_TESTS)
  enable_testing()
  add_subdirectory(tests)
endif()
if(VSFX_BENCH AND EXISTS ${CMAKE_SOURCE_DIR}/bench/CMakeLists.txt)
  add_subdirectory(bench)
endif()

# vsfx-make: the maker of self-extracting files (a tool: it may use the standard library).
# libdeflate (our copy: both makers compress alike) compresses the files whole, zlib the pieces
# of large ones; one thread per core.
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
include(cmake/libdeflate.cmake)
include(cmake/liblzma.cmake)
add_executable(vsfx-make ${VSFX_MAKER_SOURCES} tools/vsfx_make/maker_posix.cpp)
target_link_libraries(vsfx-make vsfx_engine vsfx_libdeflate vsfx_liblzma ZLIB::ZLIB Threads::Threads)

include(GNUInstallDirs)
install(TARGETS vsfx-make RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS $<TARGET_FILE:vsfx> DESTINATION lib/vsfx)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/build/win32/vsfx.exe DESTINATION lib/vsfx OPTIONAL)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/build/win64/vsfx.exe DESTINATION lib/vsfx RENAME vsfx64.exe OPTIONAL)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/build/host-arm64/vsfx DESTINATION lib/vsfx RENAME vsfx-arm64 OPTIONAL)
