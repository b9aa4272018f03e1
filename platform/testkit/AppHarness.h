// An application in the test's own process: the built resources as its bundle, the scripted alert
// presenter, a sleeper that returns at once, the delegate made in-process, and a loop to pump until
// something holds. No Qt in this header.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appshell/Application.h"
#include "platform/foundation/Sleeper.h"
#include "platform/testkit/ScriptedAlertPresenter.h"

namespace zarn::kit::test {

class AppHarness {
public:
    struct Options {
        ActivationPolicy policy = ActivationPolicy::Regular;
        // The resource folder the application reads as its bundle; empty keeps ZARN_BUNDLE (which
        // zarn_add_qt_test's BUNDLE sets to the built resources).
        std::string bundle;
        // The bundle identifier while the harness lives (its defaults file follows it); empty
        // keeps the process's.
        std::string bundleIdentifier;
    };

    AppHarness() : AppHarness(Options{}) {}
    explicit AppHarness(Options options);
    // Terminates the application when it has not ended yet, destroys it (its delegate and what the
    // delegate owns go with it), then puts back the main queue, the presenter, the sleeper, the
    // bundle and the standard defaults.
    ~AppHarness();
    AppHarness(const AppHarness&) = delete;
    AppHarness& operator=(const AppHarness&) = delete;

    Application& app() { return *m_app; }
    ScriptedAlertPresenter& alerts() { return *m_alerts; }
    // The sleeps the application asked for (they returned at once).
    std::vector<double> sleeps() const { return m_sleeper.sleeps(); }

    // What the main interface file does (delegate, menus, document controller), then launching
    // with `files`.
    void launch(const std::function<void(Application&)>& build, const std::vector<std::string>& files = {});
    // Runs the event loop until pred() holds or `timeout` passed (a bound on a hang); returns pred().
    bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Runs what is already posted.
    void processEvents();
    void terminate() { m_app->terminate(); }
    // What the window system says when the user switches to another application and back.
    void setActive(bool active);

private:
    RecordingSleeper m_sleeper;
    std::shared_ptr<ScriptedAlertPresenter> m_alerts;
    std::unique_ptr<Application> m_app;
    bool m_bundleSet = false;
    bool m_identifierSet = false;
    std::string m_previousIdentifier;
};

}  // namespace zarn::kit::test
