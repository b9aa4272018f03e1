// A registered client: identity and notice filter flags.
#include "daemon/reflectorNode.h"

#include <cstring>

#include "Software/Messaging/OrvaneDrivePlugInRegistrationMessage.h"
#include "daemon/DaemonLog.h"

// Keeps one client's identity and derives its notice filter flags by matching the bundle
// identifier against fixed prefixes. Registration and SetPopUpBundleIdentifier may come in either
// order, since each stores its part and has the flags worked out again. The process IDs are shared
// by all nodes: a later match replaces an earlier one.
std::atomic<int> reflectorNode::ms_nGarbageBandPID{0};
std::atomic<int> reflectorNode::ms_nLoginWindowPID{0};
std::atomic<int> reflectorNode::ms_nLogicPID{0};
std::atomic<int> reflectorNode::ms_nBrevant2PID{0};
std::atomic<int> reflectorNode::ms_nPopUpPID{0};
std::atomic<int> reflectorNode::ms_nDaemonPID{0};

reflectorNode::~reflectorNode() = default;

size_t reflectorNode::sendPropertyChangeNotifications(const std::vector<PropertyChangeNotice>& notices) {
    size_t sent = 0;
    for (const PropertyChangeNotice& n : notices)
        sent += sendPropertyChangeNotification(n.originatorPID, n.selector, n.channel, n.isInput, n.force, n.isStream);
    return sent;
}

void reflectorNode::Registration(OrvaneDrivePlugInRegistrationMessage* msg) {
    if (!msg) return;
    m_PID = msg->GetSenderPID();
    m_RegistrationID = msg->GetID();
    // The length takes in the closing zero, which PIDhasBundleID needs for its strlen. Without an
    // identifier in the message the earlier one stays.
    if (const char* b = msg->GetBundleID()) m_BundleID = CopyOwnedBytes(b, strlen(b) + 1);
    UpdateAppSpecificFlags();
}

void reflectorNode::SetPopUpBundleIdentifier(const char* bundleId) {
    m_PopUpBundleID = bundleId;
    UpdateAppSpecificFlags();
}

bool reflectorNode::PIDhasBundleID(const char* prefix) const {
    if (!prefix || !m_BundleID) return false;
    const size_t n = strlen(prefix);
    // Keeps memcmp inside the stored identifier; a longer one still matches, as com.apple.logic10
    // does on the 15 bytes of com.apple.logic.
    if (n > strlen(m_BundleID.get())) return false;
    return memcmp(m_BundleID.get(), prefix, n) == 0;
}

void reflectorNode::UpdateAppSpecificFlags() {
    const int pid = static_cast<int>(m_PID);
    if (PIDhasBundleID("com.apple.garageband")) {
        ms_nGarbageBandPID = pid;
        m_PrivateAPI = true;
        m_PopUp = false;
        return;
    }
    // Tested before the general com.apple. prefix further down, which would give the login window
    // the private API.
    if (PIDhasBundleID("com.apple.loginwindow")) {
        ms_nLoginWindowPID = pid;
        ORV_DEBUG("OrvaneDaemon: Identified the LoginWindow PID...it's %d\n", pid);
        m_PrivateAPI = false;
        m_PopUp = false;
        return;
    }
    m_OwnBrand = PIDhasBundleID("com.zarn.");
    m_PrivateAPI = PIDhasBundleID("com.apple.") || PIDhasBundleID("com.zarn.");
    if (PIDhasBundleID("com.apple.logic"))
        ms_nLogicPID = pid;
    else if (PIDhasBundleID("com.zarn.consolia"))
        ms_nBrevant2PID = pid;
    if (m_PrivateAPI) {
        // Null until SetPopUpBundleIdentifier has run; no client counts as the pop-up before that.
        m_PopUp = m_PopUpBundleID && PIDhasBundleID(m_PopUpBundleID);
        if (m_PopUp) ms_nPopUpPID = pid;
    }
}
