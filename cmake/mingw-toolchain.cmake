# Cross-compiling the Windows stub with Debian's mingw-w64 (win32 thread model). Included by
# the toolchain file of each build, which sets VSFX_MINGW_PREFIX first: the compilers' prefix,
# whose first part is the processor (i686-w64-mingw32, x86_64-w64-mingw32).
set(CMAKE_SYSTEM_NAME Windows)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${VSFX_MINGW_PREFIX}")

set(CMAKE_C_COMPILER ${VSFX_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${VSFX_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${VSFX_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VSFX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
