// The application delegate's per-model rules, the model state of a setup document and the support
// page.
#include <fstream>
#include <sstream>

#include "App/Model/OVDeviceRules.h"
#include "App/Model/OVUtilities.h"
#include "App/shell/OVApplicationDelegate.h"
#include "App/shell/OVDocument.h"
#include "framework/OVAudio.h"
#include "platform/appshell/Alert.h"
#include "platform/appshell/Launcher.h"
#include "platform/foundation/Log.h"

using namespace zarn::kit;
using zarn::model::OVDeviceRules;

namespace {

OVApplicationDelegate::URLOpener& urlOpener() {
    static OVApplicationDelegate::URLOpener opener;
    return opener;
}

bool isAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c > 0x7F) return false;
    return true;
}

}  // namespace

bool OVApplicationDelegate::tabIsSupportedByDevice(int32_t tab, const std::shared_ptr<Object>& object) const {
    return m_deviceDescriptions && OVDeviceRules::tabIsSupported(*m_deviceDescriptions, tab, object);
}

bool OVApplicationDelegate::doesDeviceSupportSegmentOnTab(const std::shared_ptr<Object>& device, int32_t segment,
                                                          int32_t tab) const {
    return m_deviceDescriptions && OVDeviceRules::doesDeviceSupportSegment(*m_deviceDescriptions, device, segment, tab);
}

std::vector<std::shared_ptr<Object>> OVApplicationDelegate::getPeripheralDevices(const std::shared_ptr<Object>& device) const {
    return OVDeviceRules::peripheralDevices(device);
}

std::optional<std::string> OVApplicationDelegate::getCurrentDataModelState() {
    const std::string path = m_systemModel->save();
    if (path.empty()) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (!in || !(text << in.rdbuf())) {
        Log::format("consolia: the model store %s cannot be read", path.c_str());
        return std::nullopt;
    }
    std::string data = text.str();
    const std::vector<std::string> uids = zarn::model::OVUtilities::getCurrentDeviceUIDStrings(m_rootDevice);
    if (uids.empty()) return data;
    // The state is ASCII text: the device tags are found in it again by scanning that text.
    if (!isAscii(data)) {
        Log::format("consolia: the model store %s is not ASCII text; no model state", path.c_str());
        return std::nullopt;
    }
    for (const std::string& uid : uids) data += "<deviceMatchUID>" + uid + "</deviceMatchUID>";
    return data;
}

bool OVApplicationDelegate::setCurrentModelState(const std::string& data) {
    // A state of a model without devices carries no tag: all of it is the store.
    size_t storeLength = data.size();
    if (data.find("<deviceMatchUID>") != std::string::npos) storeLength = OVDocument::getSavedDeviceUIDStrings(data, nullptr);
    if (storeLength == 0) return false;
    const std::string store = data.substr(0, storeLength);
    if (OVAudioStartRestoreMode() != 0) return false;
    const bool restored = m_systemModel->restore(store);
    if (OVAudioStopRestoreMode() != 0) Log::line("consolia: restore mode did not end cleanly");
    return restored;
}

void OVApplicationDelegate::setURLOpener(URLOpener opener) { urlOpener() = std::move(opener); }

namespace {

// Said in an alert: a person who chose the menu item would otherwise see nothing happen.
void supportPageNotOpened() {
    Log::format("consolia: the support page %s could not be opened", OVApplicationDelegate::kSupportPageURL);
    Alert alert = Alert::alertWithMessageText(
        "The support page could not be opened.", "OK", "", "",
        // The address on a line of its own, as it is to be typed: nothing after it, never broken.
        std::string("No web browser is set up to open web addresses on this computer. The support page is at\n\n") +
            OVApplicationDelegate::kSupportPageURL);
    (void)alert.runModal();
}

}  // namespace

void OVApplicationDelegate::openOrvaneSupportWebpage() {
    if (const auto& opener = urlOpener()) {
        if (!opener(kSupportPageURL)) supportPageNotOpened();
        return;
    }
    // The desktop's handler may start and then find no browser: its verdict comes later.
    const LaunchResult started = Launcher::openURL(kSupportPageURL, [](bool opened) {
        if (!opened) supportPageNotOpened();
    });
    if (started.status != LaunchStatus::Launched) supportPageNotOpened();
}
