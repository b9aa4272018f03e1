// The about box (the application's version and the version information every attached device
// reports) and the splash screen shown during launch. Main thread only.
#pragma once

#include "platform/appkit/views/ScrollView.h"

#include <string>
#include <vector>

#include <functional>
#include <memory>
#include <string>

#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/views/Window.h"
#include "platform/foundation/Value.h"

class OVAboutBoxPanel : public zarn::kit::Panel {
public:
    using Panel::Panel;
    bool canBecomeKeyWindow() const override { return true; }
    bool canBecomeMainWindow() const override { return true; }
    // A press anywhere but on the information text closes the panel.
    void sendEvent(zarn::kit::Event& event) override;
    std::function<bool(zarn::kit::Event&)> mouseDownHandler;
};

// One line of the about box's device information: a heading (an entry's name) or an info line.
struct OVAboutLine {
    int indent = 0;  // tab stops
    std::string text;
    bool heading = false;
};

class OVAboutBoxViewController : public zarn::kit::Object, public zarn::kit::WindowDelegate {
public:
    OVAboutBoxViewController();
    void showPanel(const std::shared_ptr<zarn::kit::Object>& rootDevice);
    void hidePanel();
    bool handlesMouseDown(zarn::kit::Event& event);
    void windowDidResignMain(zarn::kit::Window& window) override;
    // The application went to the background.
    void applicationWillResignActive() { hidePanel(); }
    void setupAboutBrevantInformation();
    // Appends the lines of `entries` at `indent` tabs to `text` (and, when given, to `lines`).
    static void layoutAboutText(const zarn::kit::Value::Array& entries, int indent, std::string& text,
                                std::vector<OVAboutLine>* lines = nullptr);

    const std::shared_ptr<OVAboutBoxPanel>& panel() const { return m_panel; }
    std::string versionInfo() const { return m_versionInfo->stringValue(); }
    std::string copyrightInfo() const { return m_copyrightInfo->stringValue(); }
    const std::string& infoText() const { return m_infoText; }
    // The information's view (in its scroll view) and the lines it draws.
    const std::shared_ptr<zarn::kit::View>& infoView() const { return m_infoView; }
    const std::vector<OVAboutLine>& infoLines() const { return m_infoLines; }

private:
    std::shared_ptr<OVAboutBoxPanel> m_panel;
    std::shared_ptr<zarn::kit::TextField> m_versionInfo, m_copyrightInfo;
    std::shared_ptr<zarn::kit::View> m_infoView;
    std::shared_ptr<zarn::kit::ScrollView> m_infoScroll;
    std::string m_infoText;
    std::vector<OVAboutLine> m_infoLines;
    zarn::kit::WeakRef<zarn::kit::Object> m_rootDevice;
};

class OVSplashScreenViewController : public zarn::kit::Object {
public:
    OVSplashScreenViewController();
    // The window comes forward; closing it (hideSplash) calls `onClosing`.
    void showSplash(std::function<void()> onClosing);
    void hideSplash();
    bool isVisible() const { return m_window && m_window->isVisible(); }
    std::string versionInfo() const { return m_versionInfo->stringValue(); }
    const std::shared_ptr<zarn::kit::Window>& window() const { return m_window; }

private:
    std::shared_ptr<zarn::kit::Window> m_window;
    std::shared_ptr<zarn::kit::TextField> m_versionInfo, m_copyrightInfo;
    std::function<void()> m_onClosing;
};

// A value of the application's information dictionary ("" when absent).
std::string OVInfoValueForKey(const std::string& key);
