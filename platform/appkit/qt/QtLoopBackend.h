// The loop backend over the Qt event loop: posts drained in order by a custom event, precise
// timers, descriptor notifiers. Installed as the kit's main backend and as the main queue's
// dispatcher in Qt processes (the apps' main, the testkit's main). No Qt in this header.
#pragma once

#include <memory>

#include "platform/foundation/LoopBackend.h"

namespace zarn::kit {

class QtLoopBackend final : public LoopBackend {
public:
    // Main thread, with a QCoreApplication alive.
    QtLoopBackend();
    ~QtLoopBackend() override;

    void post(Task task) override;
    TimerId addTimer(double seconds, bool repeat, Task task) override;
    void cancelTimer(TimerId id) override;
    SourceId addReadSource(int fd, Task onReadable) override;
    void removeSource(SourceId id) override;

    // Makes this LoopBackend::main() and the main queue's dispatcher; undone by uninstall() or
    // the destructor.
    void install();
    void uninstall();

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
    bool m_installed = false;
};

}  // namespace zarn::kit
