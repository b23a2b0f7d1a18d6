# The same Windows stub for x86-64, and vsfx-make.exe beside it. The maker's std::thread needs
# the compilers of the posix thread model (winpthread); the stub, built without any run-time,
# comes out the same byte for byte with either model.
set(VSFX_MINGW_PREFIX x86_64-w64-mingw32)
set(VSFX_MINGW_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-toolchain.cmake)
