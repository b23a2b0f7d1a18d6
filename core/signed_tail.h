// A signed Windows program carries its Authenticode certificate table at the very end of the
// file, after our archive. The archive then ends where that table begins.
#pragma once
#include <stdint.h>
#include "platform/platform.h"

// Where the data before a certificate table ends: the table's offset when the file is a PE
// program whose security directory names a table that reaches exactly to the end of the file
// (fileSize), else fileSize. The file position is left anywhere.
uint64_t EndBeforeCertificates(FileValue file, uint64_t fileSize);
