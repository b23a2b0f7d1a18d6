// The version of vsfx: one place for every program that prints it (vsfx-make --version, the
// Linux stub's --version). The Windows program's version resource says the same, 1.0.0.0.
#pragma once

#define VSFX_VERSION "1.0.0"
