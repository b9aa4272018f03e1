// The names of the inserts of a device whose analog inputs carry selectable inserts: eight fields,
// one per insert position, showing the names the device gives them; editing one renames that
// insert on the device.
#pragma once

#include <array>
#include <memory>

#include "App/Controllers/settings/OVMarquelPanes.h"

namespace zarn::kit {
class TextField;
}

class OVInsertLabelViewController : public OVDevicePaneBase {
public:
    static constexpr const char* kNibName = "OVInsertLabelView";
    static constexpr size_t kInserts = 8;

    // Keeps the device and shows its names (no bindings).
    void setDevice(const std::shared_ptr<zarn::kit::Object>& device) override;
    // Each channel with an insert and at least nine options names the fields 1-8 (option 0, no
    // insert, is never shown); the last such channel's names stay.
    void updateLabels();
    // An edited field (its tag is the insert position): the new name is written to the first
    // channel with an insert, through the model's writer; once the device answered, the document is
    // marked modified when it took the name, and the fields show the device's names again either
    // way.
    void setInsertLabel(zarn::kit::TextField& sender);
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

    std::array<std::shared_ptr<zarn::kit::TextField>, kInserts> insertLabels;
};
