# vsfx-make.exe: the maker for Windows (x86-64), a console program that may use the C and C++
# run-times. It stands alone: libstdc++, libgcc and winpthread (std::thread, hence the posix
# thread model of the compilers, see x86_64-w64-mingw32.cmake) are linked in statically, zlib
# from Debian's libz-mingw-w64-dev, libdeflate from our copy. Its check of the result runs the
# engine with the Windows calls for files and the Linux text rules, so that it accepts and
# writes what the Linux maker does.
find_library(VSFX_MINGW_ZLIB NAMES libz.a z REQUIRED)
find_path(VSFX_MINGW_ZLIB_INCLUDE zlib.h REQUIRED)
include(cmake/libdeflate.cmake)
include(cmake/liblzma.cmake)

add_library(vsfx_maker_engine STATIC ${VSFX_ENGINE_SOURCES}
  platform/win32/platform_win32.cpp platform/win32/wide_text.cpp platform/win32/launch_win32.cpp
  platform/win32/windows_names.cpp platform/posix/text_rules_posix.cpp ui/text_table.cpp)
target_include_directories(vsfx_maker_engine PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(vsfx_maker_engine PRIVATE -O2 -Wall -Wextra)

add_executable(vsfx-make ${VSFX_MAKER_SOURCES} tools/vsfx_make/maker_win32.cpp)
set_target_properties(vsfx-make PROPERTIES SUFFIX .exe)
target_include_directories(vsfx-make PRIVATE ${VSFX_MINGW_ZLIB_INCLUDE})
target_compile_options(vsfx-make PRIVATE -O2 -Wall -Wextra)
target_link_libraries(vsfx-make vsfx_maker_engine vsfx_libdeflate vsfx_liblzma ${VSFX_MINGW_ZLIB} bcrypt)
target_link_options(vsfx-make PRIVATE -municode -static -s -Wl,--no-insert-timestamp)
