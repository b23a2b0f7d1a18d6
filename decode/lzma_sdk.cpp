// The LZMA SDK's decoder (third_party/lzma-sdk, kept unchanged), compiled here as C++ so that
// every program builds it with its own flags, link-time optimisation included, and the Windows
// program needs no C compiler. It calls nothing but memcpy, which each program has.
#include "third_party/lzma-sdk/LzmaDec.c"
