// The loop backend over the platform's RunLoop (processes without Qt, and the kit's plain tests).
#pragma once

#include "platform/foundation/LoopBackend.h"
#include "platform/runloop/RunLoop.h"

namespace zarn::kit {

class RunLoopBackend final : public LoopBackend {
public:
    explicit RunLoopBackend(RunLoop& loop = RunLoop::main()) : m_loop(loop) {}

    void post(Task task) override;
    TimerId addTimer(double seconds, bool repeat, Task task) override;
    void cancelTimer(TimerId id) override;
    SourceId addReadSource(int fd, Task onReadable) override;
    void removeSource(SourceId id) override;

    RunLoop& loop() const { return m_loop; }

private:
    RunLoop& m_loop;
};

}  // namespace zarn::kit
