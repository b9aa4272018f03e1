// A meter bank of a card system: the device object addressed with element 1 or 2.
#pragma once

#include "App/Model/OVAudioManagedObject.h"

class OVAudioMeterBankModel : public OVAudioManagedObject {
    KV_CLASS(OVAudioMeterBankModel, OVAudioManagedObject)
public:
    using OVAudioManagedObject::reinitialize;
    // Also listens for what the bank shows ("metersShowInput"), which is read from the unit
    // whenever asked rather than kept: its observers hear the unit's changes.
    void reinitialize() override;

protected:
    bool listensOnOwnAddress() const override { return true; }
    void postChangeNotices(std::string_view key) override;
};
