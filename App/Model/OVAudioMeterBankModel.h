// A meter bank of a card system: the device object addressed with element 1 or 2.
#pragma once

#include "App/Model/OVAudioManagedObject.h"

class OVAudioMeterBankModel : public OVAudioManagedObject {
    KV_CLASS(OVAudioMeterBankModel, OVAudioManagedObject)
protected:
    bool listensOnOwnAddress() const override { return true; }
};
