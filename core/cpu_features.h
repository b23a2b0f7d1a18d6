// What the processor offers beyond the instruction set the program is built for, asked once.
#pragma once

bool CpuHasCarrylessMultiply();  // PCLMULQDQ with SSE2
bool CpuHasBmi2();               // shifts and masks by a register count without the CL register
