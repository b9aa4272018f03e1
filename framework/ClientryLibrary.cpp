// Load-time set-up of libclientry.so: every message of the process carries its process id.
#include "Software/Messaging/OrvaneDriverPlugInMessage.h"

namespace {
struct InitHelper {
    InitHelper() { initializeMessagingSystem(); }
};
const InitHelper ms_InitHelper;
}  // namespace
