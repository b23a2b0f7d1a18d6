# liblzma from third_party/liblzma (see third_party/README.md): the raw LZMA1 encoder only, a
# static library for vsfx-make, built the same way for Linux and for Windows, so that both
# makers compress alike. cmake/liblzma/config.h stands for the header its configure makes.
enable_language(C)
set(VSFX_LZMA_DIR ${CMAKE_SOURCE_DIR}/third_party/liblzma)
add_library(vsfx_liblzma STATIC
  ${VSFX_LZMA_DIR}/liblzma/common/common.c
  ${VSFX_LZMA_DIR}/liblzma/common/filter_common.c
  ${VSFX_LZMA_DIR}/liblzma/common/filter_encoder.c
  ${VSFX_LZMA_DIR}/liblzma/check/crc32_table.c
  ${VSFX_LZMA_DIR}/liblzma/lz/lz_encoder.c
  ${VSFX_LZMA_DIR}/liblzma/lz/lz_encoder_mf.c
  ${VSFX_LZMA_DIR}/liblzma/lzma/lzma_encoder.c
  ${VSFX_LZMA_DIR}/liblzma/lzma/lzma_encoder_optimum_normal.c
  ${VSFX_LZMA_DIR}/liblzma/lzma/lzma_encoder_optimum_fast.c
  ${VSFX_LZMA_DIR}/liblzma/lzma/lzma_encoder_presets.c
  ${VSFX_LZMA_DIR}/liblzma/lzma/fastpos_table.c
  ${VSFX_LZMA_DIR}/liblzma/rangecoder/price_table.c)
set_target_properties(vsfx_liblzma PROPERTIES C_STANDARD 99 C_EXTENSIONS ON)
target_compile_definitions(vsfx_liblzma PRIVATE HAVE_CONFIG_H PUBLIC LZMA_API_STATIC)
target_include_directories(vsfx_liblzma
  PUBLIC ${VSFX_LZMA_DIR}/liblzma/api
  PRIVATE ${CMAKE_SOURCE_DIR}/cmake/liblzma ${VSFX_LZMA_DIR}/common
          ${VSFX_LZMA_DIR}/liblzma/common ${VSFX_LZMA_DIR}/liblzma/check ${VSFX_LZMA_DIR}/liblzma/lz
          ${VSFX_LZMA_DIR}/liblzma/lzma ${VSFX_LZMA_DIR}/liblzma/rangecoder
          ${VSFX_LZMA_DIR}/liblzma/simple ${VSFX_LZMA_DIR}/liblzma/delta)
# Its own code, its own warnings: the project's -Wall -Wextra are not turned on it.
target_compile_options(vsfx_liblzma PRIVATE -O2 -w)
