/*
 * Fills the Output tab with device rows and gives each row its speaker section and trim actions. A
 * selection enters through setTabContext, which clears the old rows, passes the array to the base
 * tab and then builds new rows; createRowForDevice decides which row class is used. The row class
 * adds its speaker section when the base calls addSectionsAfterAnalogStrips, and takes it down in
 * its own reset.
 */
#include "App/Controllers/output/OVOutputTabViewController.h"

#include "App/Controllers/shared/OVBlankRowViewController.h"
#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVUtilities.h"
#include "App/controls/OVFlippedView.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"

using namespace zarn::kit;
using zarn::model::OVUtilities;

// Both mirror actions are accepted without doing anything, so the sender sees them as handled;
// other names go on to the base class.
bool OVDigitalOutputSidebarViewController::performAction(std::string_view action, Object* sender) {
    if (action == "selectSPDIF12Mirrors:" || action == "selectSPDIF34Mirrors:") return true;
    return OVViewController::performAction(action, sender);
}

// ---- the row --------------------------------------------------------------------------------------

OVOutputTabRowViewController::~OVOutputTabRowViewController() {
    // The section is null in a row whose device did not qualify for one.
    if (m_speaker) m_speaker->reset();
}

void OVOutputTabRowViewController::reset() {
    if (m_speaker) m_speaker->reset();
    OVIORowViewController::reset();
}

void OVOutputTabRowViewController::addSectionsAfterAnalogStrips(OVTabRowView& rowView,
                                                                const std::shared_ptr<OVAudioDeviceModel>& device,
                                                                size_t channelCount) {
    // A level is present when the device returns a value for its key, so a level of 0 still
    // counts.
    auto present = [&](const char* key) { return !device->valueForKey(key).isNilOrNull(); };
    if (!(present("mainOutLevel") || present("headPhone1Level") || present("headPhone2Level")) || channelCount == 0)
        return;
    m_speaker = OVViewController::create<OVSpeakerOutputViewController>();
    m_speaker->setDevice(device);
    rowView.addRowSubview(m_speaker->view());
}

void OVOutputTabRowViewController::onShowHideTrimsClicked() {
    for (const auto& s : analogOutputs()) {
        s->selectShowTrimControl();
        // A "Thru" output keeps its trims away when they are shown again.
        s->layoutForReferenceLevel();
        s->updateUnityGainMode();
    }
}

void OVOutputTabRowViewController::onResetTrimsClicked() {
    for (const auto& s : analogOutputs()) {
        s->selectResetTrimControl();
        s->updateUnityGainMode();
    }
}

// ---- the tab --------------------------------------------------------------------------------------

void OVOutputTabViewController::awakeFromNib() {
    coupleScrollPanes();
    observeHoldNotices();
}

void OVOutputTabViewController::setTabContext(DeviceArray devices) {
    // The base resets only for another array; the same one (or none again) must not stack a second
    // set of rows either.
    if (devices == selectedDevices()) reset();
    OVRowTabViewController::setTabContext(devices);
    // Runs before either branch, so blank rows and device rows both start from an empty list.
    rows().clear();
    if (!devices || devices->empty()) {
        for (int i = 0; i < 4; ++i) createRowForDevice(nullptr);
        return;
    }
    createRowsBySystem(*devices);
    if (auto v = view()) v->setNeedsDisplay(true);
    // Comes after the rows are built, since the position refers to the content they make up.
    restoreScrollPosition();
}

void OVOutputTabViewController::createRowForDevice(const std::shared_ptr<Object>& device) {
    createDeviceRow<OVOutputTabRowViewController>(kTabID, device);
}
