/*
 * Runs an Application inside the test process and puts process-wide state back afterwards. The
 * constructor sets up the main queue, bundle, identifier, standard defaults and alert presenter
 * before it creates the application. launch then runs the caller's build step ahead of
 * finishLaunching, and the destructor ends the application before it resets the shared state.
 */
#include "platform/testkit/AppHarness.h"

#include <QGuiApplication>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/BundleIdentifier.h"
#include "platform/testkit/TestEnvironment.h"

namespace zarn::kit::test {

AppHarness::AppHarness(Options options) {
    MainThread::restartForTesting();
    if (!options.bundle.empty()) {
        Bundle::setMainForTesting(options.bundle);
        m_bundleSet = true;
    }
    if (!options.bundleIdentifier.empty()) {
        m_previousIdentifier = bundle::Identifier();
        bundle::SetIdentifier(options.bundleIdentifier);
        m_identifierSet = true;
    }
    // Defaults follow this application's identifier.
    UserDefaults::resetStandardForTesting();
    m_alerts = ScriptedAlertPresenter::install();
    m_app = std::make_unique<Application>(options.policy);
}

AppHarness::~AppHarness() {
    // A test may already have ended the application, so it is not terminated a second time.
    if (!m_app->isTerminating()) m_app->terminate();
    m_app.reset();
    test::flushDeferredDeletes();
    MainThread::restartForTesting();
    zarn::alerts::SetPresenter(nullptr);
    UserDefaults::resetStandardForTesting();
    // Put back only when the constructor replaced it; otherwise m_previousIdentifier is just an
    // empty string.
    if (m_identifierSet) bundle::SetIdentifier(m_previousIdentifier);
    if (m_bundleSet) Bundle::setMainForTesting(std::nullopt);
}

void AppHarness::launch(const std::function<void(Application&)>& build, const std::vector<std::string>& files) {
    if (build) build(*m_app);
    m_app->finishLaunching(files);
}

bool AppHarness::pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    return test::pumpUntil(pred, timeout);
}

void AppHarness::processEvents() { test::processEvents(); }

}  // namespace zarn::kit::test

namespace zarn::kit::test {

void AppHarness::setActive(bool active) {
    // Emitting the signal runs the connected slots, but QGuiApplication::applicationState() keeps
    // its value. Without a QGuiApplication nothing happens.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        Q_EMIT gui->applicationStateChanged(active ? Qt::ApplicationActive : Qt::ApplicationInactive);
}

}  // namespace zarn::kit::test
