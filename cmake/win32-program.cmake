# The Windows stub vsfx.exe: no C run-time, our own entry point, only system DLLs imported.
# Every flag below keeps the program small or keeps the compiler from reaching for a
# run-time that is not there.

# CMake would otherwise append ten Windows libraries of its own choice.
set(CMAKE_CXX_STANDARD_LIBRARIES "")
set(CMAKE_C_STANDARD_LIBRARIES "")
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE MinSizeRel)
endif()
set(CMAKE_CXX_FLAGS_MINSIZEREL "-Os")

file(GLOB VSFX_WIN32_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/platform/win32/*.cpp
  ${CMAKE_SOURCE_DIR}/ui/win32/*.cpp)

add_executable(vsfx WIN32
  ${VSFX_ENGINE_SOURCES}
  ${VSFX_WIN32_SOURCES}
  ui/resources/vsfx.rc)
set_target_properties(vsfx PROPERTIES OUTPUT_NAME vsfx SUFFIX .exe)
target_include_directories(vsfx PRIVATE ${CMAKE_SOURCE_DIR})

# The resource script includes texts.h and resource_ids.h by their paths from the top.
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -I${CMAKE_SOURCE_DIR}")
set_property(SOURCE ui/resources/vsfx.rc APPEND PROPERTY OBJECT_DEPENDS
  ${CMAKE_SOURCE_DIR}/ui/resources/texts.h
  ${CMAKE_SOURCE_DIR}/ui/resources/resource_ids.h
  ${CMAKE_SOURCE_DIR}/ui/resources/vsfx.ico
  ${CMAKE_SOURCE_DIR}/ui/resources/vsfx.manifest)

# No function's frame may come near a page (4 KB): the 32-bit program is built without stack
# probes (below), so a larger frame could step over the stack's guard page. An error when
# compiling each file and again at the link, where inlining across files makes the frames; and
# no array sized at run time, which that limit cannot see.
set(VSFX_FRAME_LIMIT -Werror=frame-larger-than=4000 -Werror=vla)

# Link-time optimisation: the whole program is one unit, so the compiler drops what no caller
# needs, passes arguments in registers between the program's own functions and inlines across
# files. Each function keeps the optimisation level of its file.
target_compile_options(vsfx PRIVATE
  $<$<COMPILE_LANGUAGE:CXX>:
    -Os -flto -Wall -Wextra
    -ffreestanding -fno-exceptions -fno-rtti
    -fno-asynchronous-unwind-tables -fno-unwind-tables
    -fno-threadsafe-statics -fno-stack-protector -fno-ident
    -ffunction-sections ${VSFX_FRAME_LIMIT}>)
# What only the console front or a maker does (a check that writes nothing) is left out.
target_compile_definitions(vsfx PRIVATE VSFX_WINDOWS_PROGRAM)
# No -fdata-sections: on mingw it moves zeroed statics out of .bss into the file.

if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(VSFX_ENTRY_SYMBOL WinMainCRTStartup)
else()
  set(VSFX_ENTRY_SYMBOL _WinMainCRTStartup)
endif()

target_link_options(vsfx PRIVATE
  -Os -flto  # the link compiles: at -Os, not the highest level among the files (the decoder's -O2)
  -nostdlib -nostartfiles -static -s
  -Wl,--gc-sections -Wl,--fatal-warnings
  -Wl,--nxcompat -Wl,--dynamicbase
  -Wl,--no-insert-timestamp  # the same sources give the same bytes
  # i686 symbols carry a leading underscore, x86-64 ones do not; a wrong name here would
  # only warn.
  -Wl,-e,${VSFX_ENTRY_SYMBOL}
  ${VSFX_FRAME_LIMIT})

# 32-bit: no stack probes, so the compiler pushes arguments instead of storing them into space
# reserved in every frame (2 KB less code; probes need that space, and no frame needs a probe:
# see the frame limit above). Windows keeps the 32-bit stack 4-byte aligned, and so may we:
# nothing here needs more, and a function that did would align its own frame.
if(NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(VSFX_I686_STACK -mno-stack-arg-probe -mpreferred-stack-boundary=2)
  target_compile_options(vsfx PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${VSFX_I686_STACK}>)
  target_link_options(vsfx PRIVATE ${VSFX_I686_STACK})
endif()

# Import libraries of the system DLLs the program calls, then libgcc for its helpers
# (64-bit division, ___chkstk_ms).
# shell32 (folder picker, file icons, deleting the temp folder) is loaded at run time from the
# system folder only (ui/win32/system_dll.cpp): a static import would load it, and the DLLs it
# needs, before the program can keep planted DLLs out of the search.
target_link_libraries(vsfx PRIVATE kernel32 user32 gdi32 advapi32 gcc)

# The decoder's symbol loops are worth their bytes at -O2: built for size they take about a
# third more time, which is most of an extraction's processor time. Its block reader and code
# tables (once per block) keep -Os: at -O2 they cost 600 bytes and gained under 1 % on the
# benchmark's data sets.
set_source_files_properties(${CMAKE_SOURCE_DIR}/decode/inflate_symbols.cpp
  TARGET_DIRECTORY vsfx PROPERTIES COMPILE_OPTIONS "-O2;-falign-functions=1;-falign-jumps=1;-falign-loops=1;-falign-labels=1")

# Smallest code (-Oz; a function called once stays a function: inlined, its locals would
# enlarge its caller's frame and spill more) for the files whose speed no one notices: the
# dialogs, the script, the central directory, names and paths. The files that touch every
# byte of the output keep -Os: the CRC-32, the writer, the buffered input and the decryption
# (and the decoder its -O2).
file(GLOB VSFX_COLD_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/ui/*.cpp ${CMAKE_SOURCE_DIR}/ui/win32/*.cpp
  ${CMAKE_SOURCE_DIR}/platform/*.cpp ${CMAKE_SOURCE_DIR}/platform/win32/*.cpp
  ${CMAKE_SOURCE_DIR}/engine/*.cpp ${CMAKE_SOURCE_DIR}/output/path_map.cpp
  ${CMAKE_SOURCE_DIR}/output/folder_modes.cpp ${CMAKE_SOURCE_DIR}/core/report.cpp
  ${CMAKE_SOURCE_DIR}/core/entry_name.cpp ${CMAKE_SOURCE_DIR}/core/signed_tail.cpp
  ${CMAKE_SOURCE_DIR}/core/end_record.cpp ${CMAKE_SOURCE_DIR}/core/extra_fields.cpp
  ${CMAKE_SOURCE_DIR}/core/header_fields.cpp
  ${CMAKE_SOURCE_DIR}/core/cpu_features.cpp ${CMAKE_SOURCE_DIR}/decode/decrypt.cpp)
list(REMOVE_ITEM VSFX_COLD_SOURCES ${CMAKE_SOURCE_DIR}/platform/win32/crt.cpp)
set_source_files_properties(${VSFX_COLD_SOURCES} TARGET_DIRECTORY vsfx PROPERTIES
  COMPILE_OPTIONS "-Oz;-fno-inline-functions-called-once")

# What the compiler itself calls (memcpy, memset, 64-bit division) must stay outside link-time
# optimisation: those calls appear only after it, when their definitions would be gone.
set_source_files_properties(${CMAKE_SOURCE_DIR}/platform/win32/crt.cpp
  TARGET_DIRECTORY vsfx PROPERTIES COMPILE_OPTIONS "-fno-lto")

# vsfx-make.exe, the maker for Windows, beside the 64-bit program.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  include(cmake/windows-maker.cmake)
endif()
