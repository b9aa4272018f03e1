// The registry entry handle as the plug-in interface carries it (the process-wide registry's).
#pragma once

#include "platform/registry/Registry.h"
