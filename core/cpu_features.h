// What the processor offers beyond the instruction set the program is built for, asked once.
#pragma once

bool CpuHasCarrylessMultiply();  // PCLMULQDQ with SSE2
bool CpuHasBmi2();               // shifts and masks by a register count without the CL register
bool CpuHasAesInstructions();   // AES-NI with SSE2
bool CpuHasSha1Extensions();    // the SHA extensions with SSSE3 and SSE4.1
