// A registered client of the daemon: its bundle identifier, process ID and the flags that filter
// the property-change notices it receives.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <vector>

#include "Software/Messaging/OwnedBytes.h"

class OrvaneDrivePlugInRegistrationMessage;

// One property change as a client is told of it.
struct PropertyChangeNotice {
    int originatorPID = 0;
    uint32_t selector = 0;
    uint32_t channel = 0;
    uint8_t isInput = 0;
    bool force = false;
    bool isStream = false;
};

class reflectorNode {
public:
    reflectorNode() = default;
    virtual ~reflectorNode();
    reflectorNode(const reflectorNode&) = delete;
    reflectorNode& operator=(const reflectorNode&) = delete;

    // True when a notice was queued for this client.
    [[nodiscard]] virtual bool sendPropertyChangeNotification(int originatorPID, uint32_t selector, uint32_t channel,
                                                uint8_t isInput, bool force, bool isStream) = 0;
    // The same for several changes in order (each filtered as above); the client may be told of
    // them in one go. Returns how many were queued.
    virtual size_t sendPropertyChangeNotifications(const std::vector<PropertyChangeNotice>& notices);
    // The same, except that the notices only join this client's send queue: nothing is written
    // until flushPropertyChangeNotifications (or the client's own next answer) takes them. A
    // client without a send queue of its own sends them at once.
    virtual size_t queuePropertyChangeNotifications(const std::vector<PropertyChangeNotice>& notices) {
        return sendPropertyChangeNotifications(notices);
    }
    virtual void flushPropertyChangeNotifications() {}

    void Registration(OrvaneDrivePlugInRegistrationMessage* msg);
    // The pointer is kept (not owned): it names a string that lives for the process.
    void SetPopUpBundleIdentifier(const char* bundleId);

    [[nodiscard]] bool PIDhasBundleID(const char* prefix) const;
    [[nodiscard]] bool IsGarageBand() const { return PIDhasBundleID("com.apple.garageband"); }
    [[nodiscard]] bool IsLogInWindow() const { return PIDhasBundleID("com.apple.loginwindow"); }
    [[nodiscard]] bool IsOrvaneApplication() const { return PIDhasBundleID("com.zarn."); }
    [[nodiscard]] bool IsBrevantOrLogic() const { return PIDhasBundleID("com.apple.") || PIDhasBundleID("com.zarn."); }
    [[nodiscard]] bool IsLogic() const { return PIDhasBundleID("com.apple.logic"); }
    [[nodiscard]] bool IsBrevant() const { return PIDhasBundleID("com.zarn.consolia"); }
    [[nodiscard]] bool IsPopUpApp() const { return m_PopUpBundleID && PIDhasBundleID(m_PopUpBundleID); }
    [[nodiscard]] bool IsConnectedToOrvaneApp() const { return m_OwnBrand; }
    [[nodiscard]] int getPID() const { return static_cast<int>(m_PID); }
    // Null until registration; stays valid while the node lives.
    const char* GetProcessName() const { return m_BundleID.get(); }
    [[nodiscard]] bool ProcessNameIsEmpty() const { return !m_BundleID || !*m_BundleID; }
    uint32_t RegistrationID() const { return m_RegistrationID; }
    [[nodiscard]] bool HasPrivateAPI() const { return m_PrivateAPI; }
    [[nodiscard]] bool IsPopUp() const { return m_PopUp; }

    static void SetDaemonPID(int pid) { ms_nDaemonPID = pid; }

    static std::atomic<int> ms_nGarbageBandPID;
    static std::atomic<int> ms_nLoginWindowPID;
    static std::atomic<int> ms_nLogicPID;
    static std::atomic<int> ms_nBrevant2PID;
    static std::atomic<int> ms_nPopUpPID;

protected:
    void UpdateAppSpecificFlags();

    OwnedBytes m_BundleID;
    uint32_t m_PID = 0;
    const char* m_PopUpBundleID = nullptr;
    bool m_PrivateAPI = false;
    bool m_PopUp = false;
    bool m_OwnBrand = false;
    uint32_t m_RegistrationID = 0;

    static std::atomic<int> ms_nDaemonPID;
};
