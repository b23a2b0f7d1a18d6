# Cross-compiling the Windows stub with Debian's mingw-w64. Included by the toolchain file of
# each build, which sets VSFX_MINGW_PREFIX first: the compilers' prefix, whose first part is
# the processor (i686-w64-mingw32, x86_64-w64-mingw32); and VSFX_MINGW_THREADS, posix or
# win32, for the compilers of that thread model (else the system's default, win32).
set(CMAKE_SYSTEM_NAME Windows)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${VSFX_MINGW_PREFIX}")

if(VSFX_MINGW_THREADS)
  set(CMAKE_C_COMPILER ${VSFX_MINGW_PREFIX}-gcc-${VSFX_MINGW_THREADS})
  set(CMAKE_CXX_COMPILER ${VSFX_MINGW_PREFIX}-g++-${VSFX_MINGW_THREADS})
else()
  set(CMAKE_C_COMPILER ${VSFX_MINGW_PREFIX}-gcc)
  set(CMAKE_CXX_COMPILER ${VSFX_MINGW_PREFIX}-g++)
endif()
set(CMAKE_RC_COMPILER ${VSFX_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VSFX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
