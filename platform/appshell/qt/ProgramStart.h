// The toolkit's start for a program whose main does more around its run than applicationMain
// does: its bundle identifier, the toolkit's application under the program's name (left running
// when its last window closes: the program ends when it says so), the kit's loop on it and the
// kit's fonts. No Qt in this header.
#pragma once

#include <memory>

namespace zarn::kit::qt {

struct ProgramNames {
    const char* bundleIdentifier;
    const char* applicationName;  // the toolkit's name of the application
    const char* program;          // what the program's messages start with
};

// Made first in main, on the main thread, and kept to its end; one per process. The loop is taken
// down, then the toolkit's application, when it goes.
class ProgramStart {
public:
    ProgramStart(int& argc, char** argv, const ProgramNames& names);
    ~ProgramStart();
    ProgramStart(const ProgramStart&) = delete;
    ProgramStart& operator=(const ProgramStart&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace zarn::kit::qt
