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

add_library(vsfx_engine STATIC ${VSFX_ENGINE_SOURCES} platform/posix/platform_posix.cpp
  ui/text_table.cpp)
target_include_directories(vsfx_engine PUBLIC ${CMAKE_SOURCE_DIR})

# The console front and the Linux self-extractor.
add_executable(vsfx ui/console/console_main.cpp ui/console/console_front.cpp
  ui/console/console_prompts.cpp ui/console/console_launch.cpp)
target_link_libraries(vsfx vsfx_engine)

if(VSFX_TESTS)
  enable_testing()
  add_subdirectory(tests)
endif()
if(VSFX_BENCH AND EXISTS ${CMAKE_SOURCE_DIR}/bench/CMakeLists.txt)
  add_subdirectory(bench)
endif()

# vsfx-make: the maker of self-extracting files (a tool: it may use the standard library).
find_package(ZLIB REQUIRED)
add_executable(vsfx-make
  tools/vsfx_make/main.cpp tools/vsfx_make/script_text.cpp tools/vsfx_make/zip_reader.cpp
  tools/vsfx_make/zip_writer.cpp tools/vsfx_make/stubs.cpp tools/vsfx_make/verify.cpp
  tools/vsfx_make/maker_front.cpp tools/vsfx_make/temporaries.cpp)
target_link_libraries(vsfx-make vsfx_engine ZLIB::ZLIB)

include(GNUInstallDirs)
install(TARGETS vsfx-make RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS $<TARGET_FILE:vsfx> DESTINATION lib/vsfx)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/build/win32/vsfx.exe DESTINATION lib/vsfx OPTIONAL)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/build/win64/vsfx.exe DESTINATION lib/vsfx RENAME vsfx64.exe OPTIONAL)
