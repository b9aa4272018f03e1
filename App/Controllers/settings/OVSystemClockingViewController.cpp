/*
 * Binds a pane of clock controls to one device model and adapts the pane to what that model
 * offers. setDevice is the entry: it stores the device weakly, drops the old bindings, makes new
 * ones and updates the information text. setBindings asks the device for its keys and modelUID to
 * decide what is hidden, bound or narrowed, while the two enabled getters feed the pop-ups through
 * bindings to the controller itself.
 */
#include "App/Controllers/settings/OVSystemClockingViewController.h"

#include "App/Controllers/shared/OVSampleRateTransformers.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"

using namespace zarn::kit;

// The affecting lines name the keys whose change makes the enabled getters stale. The rate also
// depends on the device's clock source, because sampleRateEnabled reads the source's name; without
// that path its pop-up would not follow a switch of source on the same device.
KV_TABLE(OVSystemClockingViewController) {
    KV_GETTER(selectedDevice, selectedDevice);
    KV_GETTER(clockSourceEnabled, clockSourceEnabled);
    KV_GETTER(sampleRateEnabled, sampleRateEnabled);
    KV_AFFECTING(clockSourceEnabled, "selectedDevice");
    KV_AFFECTING(sampleRateEnabled, "selectedDevice", "selectedDevice.clockSource");
}

namespace {

bool isFourChannelUnit(const std::string& uid) {
    return uid == "AppleUSBAudioDevice:Tetrel" || uid == "AppleUSBAudioDevice:Tesmor | Tetrel";
}

bool isCardDriverModel(const std::string& uid) {
    return uid == "com_orvanesonic_driver_Sorvith64:Sorvith64" ||
           uid == "com_orvanesonic_driver_SorvithMobile:Sorvith Mobile" ||
           uid == "com_orvanesonic_driver_Sorvith64Voltbrig:Sorvith 64 | Voltbrig";
}

}  // namespace

OVSystemClockingViewController::OVSystemClockingViewController() {
    OVSampleRateValueTransformer::registerOnce();
    OVSampleRateArrayTransformer::registerOnce();
}

// The qualified name states that this class's version runs: virtual dispatch in a destructor does
// not reach a further derived class.
OVSystemClockingViewController::~OVSystemClockingViewController() { OVSystemClockingViewController::clearBindings(); }

void OVSystemClockingViewController::awakeFromNib() {
    // Until this is set, setBindings leaves the width alone, so the stored value is the unnarrowed
    // one.
    if (view()) m_definedWidth = view()->frame().width();
    if (loopSyncCheckBox) loopSyncCheckBox->setEnabled(true);
}

std::string OVSystemClockingViewController::modelUID() const {
    auto device = m_device.lock();
    // A missing device or a modelUID that is no string gives empty text, which equals neither
    // model constant, so both enabled getters then return true.
    if (!device) return {};
    const Value v = device->valueForKey("modelUID");
    return v.isString() ? v.asString() : std::string();
}

bool OVSystemClockingViewController::clockSourceEnabled() const { return modelUID() != kHDModel; }

bool OVSystemClockingViewController::sampleRateEnabled() const {
    const std::string uid = modelUID();
    if (uid == kHDModel) return false;
    if (uid == kStandaloneModel) {
        auto device = m_device.lock();
        // Only the internal source leaves the rate to the user on this model. The device is locked
        // again because modelUID has given up its own reference.
        return device && device->valueForKey("clockSourceName").stringValue() == "Internal";
    }
    return true;
}

void OVSystemClockingViewController::setDevice(const std::shared_ptr<Object>& device) {
    {
        // The inner block ends the setter's scope before the controls are rebound. modelUID and
        // setBindings read m_device, so the assignment has to come before both.
        KV_SETTER("selectedDevice");
        m_device = device;
    }
    clearBindings();
    if (device) setBindings();
    if (infoLabel) {
        const bool hd = device && modelUID() == kHDModel;
        if (hd) infoLabel->setStringValue("Set Clock Source and Sample Rate in Tesmor HD software.");
        infoLabel->setHidden(!hd);
    }
}

void OVSystemClockingViewController::setBindings() {
    auto device = m_device.lock();
    if (!device) return;
    const std::string uid = modelUID();
    // Needs the controller to be owned by a shared_ptr already, so this cannot run from the
    // constructor.
    auto self = shared_from_this();

    // 1-2. The clock source.
    const bool hasSource = !device->valueForKey("clockSource").isNilOrNull();
    if (clockSourcePopup) clockSourcePopup->setHidden(!hasSource);
    if (clockSourceLabel) clockSourceLabel->setHidden(!hasSource);
    if (clockSourcePopup) {
        clockSourcePopup->bind("enabled", self, "clockSourceEnabled");
        clockSourcePopup->bind("content", device, "clockSources");
        clockSourcePopup->bind("contentValues", device, "clockSources.name");
        clockSourcePopup->bind("selectedObject", device, "clockSource");
    }
    // 3. The rate, shown and chosen as text.
    if (sampleRatePopup) {
        sampleRatePopup->bind("enabled", self, "sampleRateEnabled");
        BindingOptions list;
        // The list and the selection both pass through transformers, so that both sides of the
        // pop-up hold text. The constructor has registered the two names before a binding can look
        // them up.
        list.transformerName = OVSampleRateArrayTransformer::kName;
        sampleRatePopup->bind("content", device, "nominalSampleRates", list);
        BindingOptions rate;
        rate.transformerName = OVSampleRateValueTransformer::kName;
        sampleRatePopup->bind("selectedObject", device, "nominalSampleRate", rate);
    }
    // 4. A four-channel unit without loop sync needs half the pane.
    const bool hasLoopSync = !device->valueForKey("loopSyncEnable").isNilOrNull();
    const bool narrow = !hasLoopSync && isFourChannelUnit(uid);
    // 5. Loop sync.
    const bool hasMasters = !device->valueForKey("loopSyncMasters").isNilOrNull();
    if (loopSyncCheckBox) loopSyncCheckBox->setHidden(!hasLoopSync);
    if (loopSyncMasterPopup) loopSyncMasterPopup->setHidden(!hasMasters);
    if (loopSyncMasterLabel) loopSyncMasterLabel->setHidden(!hasMasters);
    // 6.
    if (hasLoopSync) {
        if (loopSyncCheckBox) loopSyncCheckBox->bind("value", device, "loopSyncEnable");
        if (isCardDriverModel(uid)) {
            // The master shows only while loop sync is on.
            BindingOptions negate;
            negate.transformerName = "NSNegateBoolean";
            if (loopSyncMasterPopup) loopSyncMasterPopup->bind("hidden", device, "loopSyncEnable", negate);
            if (loopSyncMasterLabel) loopSyncMasterLabel->bind("hidden", device, "loopSyncEnable", negate);
        }
        if (loopSyncMasterPopup) {
            loopSyncMasterPopup->bind("content", device, "loopSyncMasters");
            loopSyncMasterPopup->bind("contentValues", device, "loopSyncMasters.name");
            loopSyncMasterPopup->bind("selectedObject", device, "loopSyncMaster");
            // Fixed in the HD mode only (a pane given another device is enabled again).
            loopSyncMasterPopup->setEnabled(uid != kHDModel);
        }
    }
    // 7.
    if (loopSyncCheckBox) loopSyncCheckBox->setEnabled(true);
    // 8. From the pane's defined width, so binding again never narrows it twice.
    m_narrowed = narrow;
    // With a defined width of 400, a narrow unit gets 200 and the next ordinary device 400 again;
    // the height stays as it is.
    if (auto v = view(); v && m_definedWidth)
        v->setFrameSize(Size{narrow ? *m_definedWidth / 2 : *m_definedWidth, v->frame().height()});
}

// Works on the controls alone, so it does not need the former device, which may already be
// released. A binding name added in setBindings has to be added here too, or the control would
// keep its old binding.
void OVSystemClockingViewController::clearBindings() {
    if (clockSourcePopup)
        for (const char* b : {"contentValues", "content", "selectedObject", "enabled"}) clockSourcePopup->unbind(b);
    if (sampleRatePopup)
        for (const char* b : {"content", "selectedObject", "enabled"}) sampleRatePopup->unbind(b);
    if (loopSyncCheckBox) loopSyncCheckBox->unbind("value");
    if (loopSyncMasterLabel) loopSyncMasterLabel->unbind("hidden");
    if (loopSyncMasterPopup)
        for (const char* b : {"hidden", "selectedObject", "contentValues", "content"}) loopSyncMasterPopup->unbind(b);
}

bool OVSystemClockingViewController::performAction(std::string_view action, Object* sender) {
    // Every edit reaches the model through the bindings.
    if (action == "selectClockSource:" || action == "selectSampleRate:" || action == "selectLoopSync:" ||
        action == "selectLoopSyncMaster:")
        return true;
    return OVViewController::performAction(action, sender);
}
