// Explains a platform status code on standard output: its system, sub-system and code fields and their names.
#pragma once

#include <cstdint>

// Prints nothing for 0; otherwise the three field lines, then the system, sub-system and code names
// it knows. Stateless; any thread.
void IOReturnPrintUtil(uint32_t code);
