// The left half of the main window's toolbar: the name, sample rate, clock source and clock status
// of the system that the sidebar's selection belongs to. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "App/Controllers/shared/OVViewController.h"
#include "platform/appkit/controls/TextField.h"

class OVSystemViewController : public OVViewController {
public:
    static constexpr const char* kNibName = "OVSystemView";
    using Objects = std::vector<std::shared_ptr<zarn::kit::Object>>;

    OVSystemViewController();
    // The label reads "Sorvith System" in Arial Bold 12, centred, until a selection comes.
    void awakeFromNib() override;
    // Binds the fields to the first device's system; null or empty shows the empty texts.
    void setSelectedDevices(const std::shared_ptr<const Objects>& devices);
    const std::shared_ptr<const Objects>& selectedDevices() const { return m_selected; }
    void clearBindings() override;
    // While the daemon does not answer, the status field says so instead of the system's status.
    static constexpr const char* kDaemonStoppedStatus = "hubrunner stopped";
    void setDaemonStopped(bool stopped);
    bool isDaemonStopped() const { return m_daemonStopped; }
    // While the daemon runs but refuses this user, the status field says that instead.
    static constexpr const char* kUserRefusedStatus = "user not permitted";
    void setUserRefused(bool refused);
    bool isUserRefused() const { return m_userRefused; }

    std::shared_ptr<zarn::kit::TextField> systemLabel, sampleRate, clockSource, clockStatus;

private:
    std::shared_ptr<const Objects> m_selected;
    bool m_daemonStopped = false;
    bool m_userRefused = false;
};

// A tab whose views are not built yet: an empty view, with the tab's sidebar scope.
#include "App/Controllers/shared/OVTabViewController.h"

class OVPlaceholderTabViewController : public OVRowTabViewController {
public:
    static constexpr const char* kNibName = "OVPlaceholderTabView";
    explicit OVPlaceholderTabViewController(long scope = 0) { setTabSelectionScope(scope); }
};
