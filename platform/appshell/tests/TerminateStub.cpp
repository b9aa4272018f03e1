// A stand-in application for the termination tests: `TerminateStub <log>` runs an application
// whose delegate appends "launched" once launching has finished and "will-terminate" when it ends,
// and a background worker that keeps asking the main thread for work and appends "worker released"
// once the main queue refuses it; "exit <status>" is the last line.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "platform/appshell/Application.h"
#include "platform/foundation/MainThread.h"

namespace {

using namespace zarn::kit;

void append(const std::string& path, const std::string& line) {
    std::ofstream(path, std::ios::app) << line << "\n" << std::flush;
}

class StubDelegate : public ApplicationDelegate {
public:
    explicit StubDelegate(std::string log) : m_log(std::move(log)) {}
    void applicationDidFinishLaunching(Application& app) override {
        const std::string log = m_log;
        // Ignores its stop token on purpose: only the main queue's stop releases it.
        app.runInBackground([log] {
            for (;;) {
                if (MainThread::performAndWait([] {}) == MainThread::PerformResult::Stopped) {
                    append(log, "worker released");
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        append(m_log, "launched");
    }
    void applicationWillTerminate(Application&) override { append(m_log, "will-terminate"); }

private:
    std::string m_log;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: TerminateStub <log>\n");
        return 2;
    }
    const std::string log = argv[1];
    const int status = applicationMain(1, argv, ActivationPolicy::Regular, [&log](Application& app) {
        app.setDelegate(std::make_shared<StubDelegate>(log));
    });
    append(log, "exit " + std::to_string(status));
    return status;
}
