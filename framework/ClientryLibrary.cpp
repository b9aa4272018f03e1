// Load-time set-up of libclientry.so, and the link services it re-exports.
#include "Software/Messaging/LockUtilities.h"
#include "Software/Messaging/MeterTranslations.h"
#include "Software/Messaging/NameTables.h"
#include "Software/Messaging/OrvaneDriverPlugInMessage.h"
#include "Software/Messaging/PropertyCatalogue.h"

namespace {

// Every message of the process carries its process id.
struct InitHelper {
    InitHelper() { initializeMessagingSystem(); }
};
const InitHelper ms_InitHelper;

// The services clients get from this library (the version script exports them). Naming them here
// links their code in: nothing else in the framework calls the translators or the printers.
[[gnu::used]] const void* const kReExported[] = {
    reinterpret_cast<const void*>(&TranslateBinorMeterDataToFixed),
    reinterpret_cast<const void*>(&TranslateBinorMeterDataFromFixed),
    reinterpret_cast<const void*>(&TranslateMixerModelDatatoFixed),
    reinterpret_cast<const void*>(&TranslateMixerModelDataFromFixed),
    reinterpret_cast<const void*>(&bREvantStreamMeterUtilSizeForChannels),
    reinterpret_cast<const void*>(&bREvantStreamMeterUtilLevelForCh),
    reinterpret_cast<const void*>(&bREvantStreamMeterUtilOverForCh),
    reinterpret_cast<const void*>(&PropertyNameToID),
    reinterpret_cast<const void*>(&printCoreAudioOrBrevantCstName),
    reinterpret_cast<const void*>(&printCoreAudioOrBrevantError),
    reinterpret_cast<const void*>(&AudioPrintEnableDEBUGPRINTF),
    reinterpret_cast<const void*>(&g_fEnableDebugPrinting),
    reinterpret_cast<const void*>(&UnLockAndDestroyMutex),
    reinterpret_cast<const void*>(&brevantUtilGetPropertySize),
};

}  // namespace
