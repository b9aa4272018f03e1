// A stand-in application for the single-instance tests: `InstanceStub <id> <log>` claims the
// instance and appends "ready <pid>" and one "activated" per activation to <log>; a later start
// with the same id appends "second <pid>" and exits 0.
#include <QCoreApplication>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "platform/appshell/qt/SingleInstance.h"

namespace {

void append(const std::string& path, const std::string& line) {
    std::ofstream(path, std::ios::app) << line << "\n" << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: InstanceStub <id> <log>\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    const std::string log = argv[2];
    zarn::kit::SingleInstance instance(argv[1]);
    switch (instance.claim()) {
    case zarn::kit::SingleInstance::Claim::First: break;
    case zarn::kit::SingleInstance::Claim::AnotherRuns: append(log, "second " + std::to_string(::getpid())); return 0;
    case zarn::kit::SingleInstance::Claim::Failed: return 3;
    }
    instance.setActivationHandler([&log] { append(log, "activated"); });
    append(log, "ready " + std::to_string(::getpid()));
    return QCoreApplication::exec();
}
