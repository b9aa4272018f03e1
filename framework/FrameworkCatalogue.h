// The property catalogue and the two-part value record, as the framework uses them.
#pragma once

#include "Software/Messaging/PropertyCatalogue.h"

static_assert(sizeof(_bREvantData) == 32, "the two-part record is 32 bytes");
