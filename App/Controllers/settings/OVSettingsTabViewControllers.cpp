/*
 * Builds the rows of the Device Settings and System Setup tabs from the selected devices.
 * setTabContext empties the row list and calls the tab's buildRows, which goes through the
 * selection's systems and creates a row for each device or system; placeRow then stacks the row
 * beside its anchor and fits the scroller's height. A row's setDevice makes its anchor first, then
 * asks the device rules which slots apply and fills them with panes from the registry. The row
 * owns those panes by slot, and resets them when it is destroyed.
 */
#include "App/Controllers/settings/OVSettingsTabViewControllers.h"

#include <algorithm>
#include <iterator>

#include "App/Controllers/shared/OVBlankRowViewController.h"
#include "App/Model/OVDeviceRules.h"
#include "App/Model/OVUtilities.h"
#include "App/controls/OVUtilitiesViews.h"
#include "App/controls/OVSegmentView.h"

using namespace zarn::kit;
using zarn::model::OVDeviceRules;
using zarn::model::OVUtilities;

namespace {

bool supports(const std::shared_ptr<Object>& device, int32_t segment, int32_t tab) {
    return OVDeviceRules::doesDeviceSupportSegmentOnTab(device, segment, tab);
}

// False for a missing object as well as for a nil or null value, so a pane can hang on whether the
// device has the property at all.
bool has(const std::shared_ptr<Object>& o, const char* key) { return o && !o->valueForKey(key).isNilOrNull(); }

}  // namespace

// ---- the tabs' common part ---------------------------------------------------------------------------

void OVSettingsRowTabViewController::awakeFromNib() {
    // The anchors, the rows and the scroller move together vertically, so an anchor stays level
    // with its row, while horizontal scrolling is left out: the anchors stay put when the panes
    // are scrolled sideways.
    for (const auto& pane : {leftAnchorScrollView, mainScrollView, verticalScroller}) {
        if (!pane) continue;
        pane->synchronizeVertically(true);
        pane->synchronizeHorizontally(false);
    }
    if (leftAnchorScrollView) leftAnchorScrollView->adjustHeightIfNecessary();
}

// The two kinds of row share no base that offers the anchor, so each is tried in turn. Null means
// a row of another kind or one whose anchor is not made yet, and callers must expect it.
std::shared_ptr<View> OVSettingsRowTabViewController::anchorViewOf(const std::shared_ptr<OVViewController>& row) {
    if (auto r = std::dynamic_pointer_cast<OVSettingsTabRowViewController>(row))
        return r->anchorDevice() ? r->anchorDevice()->view() : nullptr;
    if (auto b = std::dynamic_pointer_cast<OVDeviceBlankRowViewController>(row))
        return b->anchorDevice() ? b->anchorDevice()->view() : nullptr;
    return nullptr;
}

// The anchor's view lives in the left scroll view's document, not inside the row's view, so taking
// out the row's view alone would leave the anchor behind.
void OVSettingsRowTabViewController::removeRow(const std::shared_ptr<OVViewController>& row) {
    OVRowTabViewController::removeRow(row);
    if (auto anchor = anchorViewOf(row)) anchor->removeFromSuperview();
    if (row && row->view()) row->view()->removeFromSuperview();
}

void OVSettingsRowTabViewController::setTabContext(DeviceArray devices) {
    // The same selection again rebuilds its rows rather than stacking a second set.
    if (devices && devices == selectedDevices()) reset();
    OVRowTabViewController::setTabContext(devices);
    // placeRow appends to this list, so it has to be empty before buildRows runs. A null or empty
    // selection leaves the tab without rows.
    rows().clear();
    if (devices && !devices->empty()) buildRows(*devices);
    if (auto v = view()) v->setNeedsDisplay(true);
}

void OVSettingsRowTabViewController::placeRow(const std::shared_ptr<OVViewController>& row) {
    if (!row) return;
    rows().push_back(row);
    auto mainDoc = mainScrollView ? mainScrollView->documentView() : nullptr;
    if (!stackRow(row, anchorViewOf(row), leftAnchorScrollView ? leftAnchorScrollView->documentView() : nullptr,
                  mainDoc))
        return;
    // Read only after stacking, so that the new row is counted in it.
    const double newTotal = totalHeight();
    if (verticalScroller) {
        if (auto doc = verticalScroller->documentView()) {
            clearAllAutoresizing(*doc);
            // Only the height follows the rows; the scroller's document keeps its own width.
            if (doc->frame().height() != newTotal) doc->setFrameSize(Size{doc->frame().width(), newTotal});
        }
    }
    zarn::model::OVUtilitiesViews::scrollViewToTop(mainDoc, *mainScrollView);
    checkRowWidths();
}

// ---- rows ------------------------------------------------------------------------------------------

OVSettingsTabRowViewController::~OVSettingsTabRowViewController() {
    // Panes go with the row, unbound first.
    for (auto& [slot, pane] : m_panes)
        if (pane.controller) pane.controller->reset();
}

// Null for a slot this row never filled, which lets the reset loops run over every slot name
// without knowing which panes the device got.
std::shared_ptr<OVViewController> OVSettingsTabRowViewController::pane(const std::string& slot) const {
    auto it = m_panes.find(slot);
    return it == m_panes.end() ? nullptr : it->second.controller;
}

bool OVSettingsTabRowViewController::addPane(const std::string& slot) {
    // The new pane is made before the old one is touched, so a slot without a factory returns
    // false and leaves any present pane in place.
    std::optional<OVSettingsPane> made = OVSettingsPaneRegistry::make(slot);
    if (!made) return false;
    // A slot filled again (the lock pane of the two-channel unit's touch keys) keeps one pane.
    if (auto old = m_panes.find(slot); old != m_panes.end()) {
        if (old->second.controller) {
            old->second.controller->reset();
            if (old->second.controller->view()) old->second.controller->view()->removeFromSuperview();
        }
        // Without this the slot would stand in the order twice. A refilled slot moves to the end:
        // with a, b in the order, filling a again gives b, a.
        m_order.erase(std::remove(m_order.begin(), m_order.end(), slot), m_order.end());
    }
    if (auto rowView = std::dynamic_pointer_cast<OVTabRowView>(view()); rowView && made->controller->view())
        rowView->addRowSubview(made->controller->view());
    // The pane is moved from here, so its view has to be added to the row before this line.
    m_panes[slot] = std::move(*made);
    m_order.push_back(slot);
    return true;
}

// Does nothing for a slot without a pane, so callers may name slots whose pane could not be made.
void OVSettingsTabRowViewController::setPaneDevice(const std::string& slot, const std::shared_ptr<Object>& device) {
    auto it = m_panes.find(slot);
    if (it != m_panes.end() && it->second.setDevice) it->second.setDevice(device);
}

void OVSettingsTabRowViewController::addPaneWithDevice(const std::string& slot, const std::shared_ptr<Object>& device) {
    if (addPane(slot)) setPaneDevice(slot, device);
}

// ---- Device Settings ---------------------------------------------------------------------------------

void OVDeviceSettingsTabRowViewController::setDevice(const std::shared_ptr<Object>& d) {
    // The order of the checks below is the order in which the panes are added to the row. The
    // anchor is made even for a null device, so the row can still be stacked; it just gets no
    // panes.
    m_device = d;
    m_deviceAnchor = OVViewController::create<OVAnchorDeviceViewController>();
    m_anchor = m_deviceAnchor;
    // Nothing of these tabs is reset from the header.
    m_deviceAnchor->showResetButton(false);
    m_deviceAnchor->setDevice(d);
    if (!d) return;
    constexpr int32_t tab = OVUtilities::kTabDeviceSettings;
    if (supports(d, OVDeviceRules::kPeripheralPrefix, tab)) addPaneWithDevice("peripheralPrefix", d);
    if (supports(d, OVDeviceRules::kAudioInterfaceMode, tab)) addPaneWithDevice("audioSystem", d);
    if (has(d, "deviceSpecificType")) addPaneWithDevice("deviceSpecificTypeController", d);
    if (supports(d, OVDeviceRules::kMeters, tab) && d->valueForKey("modelUID").stringValue().find("Sorvith I/O") != std::string::npos) {
        std::vector<std::shared_ptr<Object>> cards;
        const Value owned = d->valueForKey("ownedObjects");
        // Anything but an array leaves the card list empty, and then neither the meters nor the
        // optical pane is added.
        if (owned.isArray())
            for (const Value& o : owned.asArray())
                if (o.isObject() && OVUtilities::isDeviceModel(o.asObject())) cards.push_back(o.asObject());
        // The meter banks show one or two cards; with more there is no room for them.
        if (cards.size() == 1 || cards.size() == 2) addPaneWithDevice("meters", d);
        // The bounds test lets this be asked for a card that is not there. With three cards the
        // meters are left out, yet the optical pane still comes if the first or second card has an
        // optical format; a format on the third alone does not bring it.
        const auto optical = [&](size_t i) {
            return i < cards.size() && (has(cards[i], "opticalInFormat") || has(cards[i], "opticalOutFormat"));
        };
        if (supports(d, OVDeviceRules::kOpticalFormat, tab) && (optical(0) || optical(1)))
            addPaneWithDevice("opticalFormat", d);
    }
    if (supports(d, OVDeviceRules::kKV31HR, tab)) addPaneWithDevice("kv31HR", d);
    if (supports(d, OVDeviceRules::kTesmorHD, tab)) addPaneWithDevice("vosk192Emulation", d);
    if (supports(d, OVDeviceRules::kBinorTouch, tab)) {
        addPaneWithDevice("binor2TouchControls", d);
        // Tested by property here, whereas the four-channel unit's group below adds the same lock
        // pane without asking.
        if (has(d, "LockHomeScreen")) addPaneWithDevice("deviceLockHomeViewControl", d);
    }
    // Groups are all placed first, then given the device.
    auto group = [&](std::initializer_list<const char*> slots) {
        // A failed slot is passed over on purpose: the second loop finds no pane for it and skips
        // it.
        for (const char* s : slots) (void)addPane(s);
        for (const char* s : slots) setPaneDevice(s, d);
    };
    if (supports(d, OVDeviceRules::kTetrel, tab))
        group({"tetrelTouchControls", "tetrelEncoderControls", "deviceLockHomeViewControl"});
    if (supports(d, OVDeviceRules::kMarquel2, tab))
        group({"marquel2TouchControls", "marquel2TalkbackSettingControls", "marquel2OpticalFormatControls",
               "marquel2WordClockTerminationControls"});
    if (supports(d, OVDeviceRules::kUnaroChannelSelection, tab)) addPaneWithDevice("unaroChannelSelection", d);
    if (supports(d, OVDeviceRules::kBinorSettings, tab)) addPaneWithDevice("binorSettings", d);
    if (supports(d, OVDeviceRules::kMarquelSettings, tab)) addPaneWithDevice("marquelSettings", d);
    if (supports(d, OVDeviceRules::kInsertLabels, tab)) addPaneWithDevice("insertLabels", d);
}

void OVDeviceSettingsTabRowViewController::reset() {
    // Every pane the row made, those of the four-channel unit and the device type included.
    if (m_deviceAnchor) m_deviceAnchor->clearBindings();
    // Only the bindings are cleared. The panes themselves stay in the row until its destructor
    // resets them.
    for (const char* slot : kSlots)
        if (auto p = pane(slot)) p->clearBindings();
    OVViewController::reset();
}

// Rows come out system by system, not in the order of the selection, so devices of one system
// stand together.
void OVDeviceSettingsTabViewController::buildRows(const std::vector<std::shared_ptr<Object>>& selection) {
    const auto systems = OVUtilities::getSystemDevices(selection);
    if (!systems) return;
    for (const auto& system : *systems)
        if (const auto members = OVUtilities::getDevicesForSystem(system, selection))
            for (const auto& d : *members) createRowForDevice(d);
}

void OVDeviceSettingsTabViewController::createRowForDevice(const std::shared_ptr<Object>& device) {
    if (!leftAnchorScrollView || !mainScrollView) return;
    std::shared_ptr<OVViewController> row;
    if (OVUtilities::tabIsSupportedByDevice(OVUtilities::kTabDeviceSettings, device)) {
        auto settings = OVViewController::create<OVDeviceSettingsTabRowViewController>();
        settings->setDevice(device);
        row = settings;
    } else {
        // A device the tab does not support still gets a row, a blank one with an anchor, so it
        // does not vanish from the tab.
        auto blank = OVViewController::create<OVDeviceBlankRowViewController>();
        blank->setDevice(device);
        row = blank;
    }
    // Placed last, because placeRow reads the row's anchor and setDevice is what creates it.
    placeRow(row);
}

// ---- System Setup ------------------------------------------------------------------------------------

void OVSystemSetupTabRowViewController::setDevice(const std::shared_ptr<Object>& system, bool selectedIsSystemDevice) {
    m_device = system;
    // A system that is itself selected is shown as a device; one reached only through a selected
    // member gets the system anchor. Both go into the same base pointer, so the calls after this
    // hold for either.
    if (selectedIsSystemDevice) {
        auto anchor = OVViewController::create<OVAnchorDeviceViewController>();
        anchor->setDevice(system);
        m_anchor = anchor;
    } else {
        auto anchor = OVViewController::create<OVAnchorSystemViewController>();
        anchor->setSystemDevice(system);
        m_anchor = anchor;
    }
    m_anchor->showSubLabel(false);
    m_anchor->showResetButton(false);
    if (!system) return;
    // The index in kSlots doubles as the segment number asked of the device rules: segment 0
    // decides on kSlots[0], and so on. Reordering the array would tie panes to the wrong rule.
    for (int32_t segment = 0; segment < int32_t(std::size(kSlots)); ++segment)
        if (supports(system, segment, OVUtilities::kTabSystemSetup)) addPaneWithDevice(kSlots[segment], system);
}

// Resets the anchor and panes fully, where the Device Settings row only clears bindings. The base
// destructor resets the same panes once more, so a pane's reset must bear being called twice.
void OVSystemSetupTabRowViewController::reset() {
    if (m_anchor) m_anchor->reset();
    for (const char* slot : kSlots)
        if (auto p = pane(slot)) p->reset();
    OVViewController::reset();
}

void OVSystemSetupTabViewController::buildRows(const std::vector<std::shared_ptr<Object>>& selection) {
    const auto systems = OVUtilities::getSystemDevices(selection);
    if (!systems) return;
    for (const auto& system : *systems) {
        // The systems are derived from the selection and need not be in it: picking only a member
        // device still yields its system's row, with this flag false.
        const bool selected = std::find(selection.begin(), selection.end(), system) != selection.end();
        createRowForDevice(system, selected);
    }
}

void OVSystemSetupTabViewController::createRowForDevice(const std::shared_ptr<Object>& system,
                                                         bool selectedIsSystemDevice) {
    if (!leftAnchorScrollView || !mainScrollView) return;
    std::shared_ptr<OVViewController> row;
    if (OVUtilities::tabIsSupportedByDevice(OVUtilities::kTabSystemSetup, system)) {
        auto setup = OVViewController::create<OVSystemSetupTabRowViewController>();
        setup->setDevice(system, selectedIsSystemDevice);
        row = setup;
    } else {
        // As in Device Settings, a system without support for the tab keeps its place with a blank
        // row.
        auto blank = OVViewController::create<OVDeviceBlankRowViewController>();
        blank->setDevice(system);
        row = blank;
    }
    placeRow(row);
}
