// One running instance per application: a lock file in the runtime folder, and a local socket
// beside it on which later starts hand the running one the files they were given and "activate\n".
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zarn::kit {

// Main thread only; needs the Qt application object and its loop.
class SingleInstance {
public:
    enum class [[nodiscard]] Claim {
        First,        // this process runs the application; activations arrive on the handler
        AnotherRuns,  // another process holds it and was told "activate": exit 0
        Failed,       // bad identifier, unusable runtime folder or socket: fail closed
    };

    explicit SingleInstance(std::string identifier);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes "<runtime>/<id>.lock" (a lock left by a process that died is taken over) and listens on
    // "<runtime>/<id>.instance". When another process holds the lock, hands it `openPaths` (each
    // absolute, see Launcher::activate) and "activate\n", waiting a few seconds for one that is
    // still starting. Every outcome but First is logged.
    Claim claim(const std::vector<std::string>& openPaths = {});
    bool isClaimed() const;

    // Runs on the main thread for each "activate" line received. The application wires it (the
    // panel raises its main window; the agent shows nothing).
    void setActivationHandler(std::function<void()> handler);
    // Runs on the main thread for each "open <path>" line received, before the activation that
    // follows it. Without a handler such lines are dropped with a log line.
    void setOpenHandler(std::function<void(const std::string& path)> handler);

    const std::string& identifier() const { return m_identifier; }

private:
    struct Impl;
    std::string m_identifier;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace zarn::kit
