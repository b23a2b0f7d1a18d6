// CPUID on x86; other processors report nothing, so the portable code runs.
#include "core/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>

// Leaf 1 reports SSE2 in EDX and PCLMULQDQ in ECX, and both are required; a processor without leaf
// 1 answers false.
bool CpuHasCarrylessMultiply() {
  unsigned int eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  return (edx & bit_SSE2) && (ecx & bit_PCLMUL);
}

// BMI2 sits in EBX of leaf 7, subleaf 0; if leaf 7 is beyond the processor's highest leaf, the
// call fails and the answer is false.
bool CpuHasBmi2() {
  unsigned int eax, ebx, ecx, edx;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  return (ebx & bit_BMI2) != 0;
}

bool CpuHasAesInstructions() {
  unsigned int eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  return (edx & bit_SSE2) && (ecx & bit_AES);
}

// SSSE3 and SSE4.1 are checked in leaf 1 before the SHA bit in leaf 7.
bool CpuHasSha1Extensions() {
  unsigned int eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  if (!(ecx & bit_SSSE3) || !(ecx & bit_SSE4_1)) return false;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  return (ebx & bit_SHA) != 0;
}

#else

// Off x86 every query answers false, so callers take their portable code.
bool CpuHasCarrylessMultiply() { return false; }
bool CpuHasBmi2() { return false; }
bool CpuHasAesInstructions() { return false; }
bool CpuHasSha1Extensions() { return false; }

#endif
