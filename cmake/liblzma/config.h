/* The configuration of the vendored liblzma (third_party/liblzma), written by hand in place of
 * the one its configure script makes: only the raw LZMA1 encoder that vsfx-make uses, without
 * threads, the same for the Linux maker and vsfx-make.exe (both little-endian, 64-bit), so
 * that both write the same bytes. */
#define HAVE_ENCODER_LZMA1 1
/* The match finders the presets choose: hc4 for 0-3, bt4 for 4-9 (bt4 only is needed at
 * preset 6; the others are kept so that a change of preset needs no change here). */
#define HAVE_MF_HC3 1
#define HAVE_MF_HC4 1
#define HAVE_MF_BT2 1
#define HAVE_MF_BT3 1
#define HAVE_MF_BT4 1

#define HAVE_STDBOOL_H 1
#define HAVE__BOOL 1
#define HAVE_STDINT_H 1
#define HAVE_INTTYPES_H 1
#define HAVE___BUILTIN_BSWAPXX 1
#define HAVE_VISIBILITY 0
#define SIZEOF_SIZE_T __SIZEOF_SIZE_T__
/* Speed only: match lengths are the same either way. */
#define TUKLIB_FAST_UNALIGNED_ACCESS 1
