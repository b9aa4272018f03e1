// The registry entry handle as the plug-in interface carries it: a 32-bit handle, 0 for none.
#pragma once

#include <cstdint>

typedef uint32_t io_object_t;
