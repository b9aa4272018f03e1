/*
 * Checks the text that logging writes to standard error and the lines that captures collect.
 * StderrTrap redirects the descriptor itself, so it sees what really leaves the process, while
 * LogCapture is read through its own list of lines. The tests cover the line format, long
 * messages, and nested captures fed by several threads.
 */
#include "platform/foundation/Log.h"
#include "platform/foundation/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace zarn::kit {
namespace {

// Sends standard error to a temporary file for the scope and gives back what was written.
class StderrTrap {
public:
    // Flushes first so earlier output does not land in the trap. The file is unlinked at once and
    // lives on only through its descriptor.
    StderrTrap() {
        std::fflush(stderr);
        char name[] = "/tmp/kitlogXXXXXX";
        m_fd = ::mkstemp(name);
        ::unlink(name);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_fd, STDERR_FILENO);
    }
    ~StderrTrap() { restore(); ::close(m_fd); }
    // Ends the redirection before reading, so anything logged afterwards goes to the real standard
    // error.
    std::string text() {
        restore();
        std::string out;
        char buf[4096];
        ssize_t n;
        ::lseek(m_fd, 0, SEEK_SET);
        while ((n = ::read(m_fd, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
        return out;
    }

private:
    // Runs from both text() and the destructor; m_saved below zero marks that the work is already
    // done.
    void restore() {
        if (m_saved < 0) return;
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    int m_fd = -1, m_saved = -1;
};

TEST(Log, LineHasTimeProcessAndThreadAndDropsTrailingBreaks) {
    StderrTrap trap;
    Log::line("Class error!!!\n");
    // The precision pads 0x1ff to eight digits, 000001ff.
    Log::format("ERROR !!!! THERE ARE %d OBJECTS WITH AUDIOOBJECTID:%.8llx\n", 2, 0x1ffull);
    const std::string out = trap.text();
    // The groups are time, program name, process id, thread id and text.
    const std::regex shape(R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d{4}) (\S+)\[(\d+):(\d+)\] (.*))");
    std::istringstream in(out);
    std::vector<std::string> texts;
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        // The whole line must match, so an empty line left by an undropped trailing break would
        // fail here.
        ASSERT_TRUE(std::regex_match(l, m, shape)) << l;
        EXPECT_EQ(m[3].str(), std::to_string(::getpid()));
        EXPECT_EQ(m[2].str(), program_invocation_short_name);
        texts.push_back(m[5].str());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Class error!!!",
                                               "ERROR !!!! THERE ARE 2 OBJECTS WITH AUDIOOBJECTID:000001ff"}));
}

TEST(Log, FormatLongerThanAnyBuffer) {
    LogCapture capture(true);
    const std::string big(5000, 'x');
    Log::format("<%s>", big.c_str());
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], "<" + big + ">");
}

TEST(Log, EveryCaptureSeesEveryLineOfEveryThreadAndQuietKeepsStderrClean) {
    // Declared before the captures, so it outlives them and is still in place for the last check.
    StderrTrap trap;
    LogCapture outer(true);
    std::set<std::string> want;
    {
        // Made without the quiet flag; the outer capture's flag must still keep standard error
        // empty.
        LogCapture inner;
        constexpr int kThreads = 4, kLines = 200;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([t] {
                for (int k = 0; k < kLines; ++k) Log::line("t" + std::to_string(t) + " line " + std::to_string(k));
            });
        for (auto& th : threads) th.join();
        // Gives 4 x 200 = 800 distinct lines. The order between threads is not fixed, so sets are
        // compared.
        for (int t = 0; t < kThreads; ++t)
            for (int k = 0; k < kLines; ++k) want.insert("t" + std::to_string(t) + " line " + std::to_string(k));
        const auto got = inner.lines();
        EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), want);
        EXPECT_EQ(inner.count("t3 line"), size_t(kLines));
    }
    Log::line("after the inner capture");
    // The outer capture got the 800 lines as well as the one logged after the inner capture ended,
    // 801 in all; a duplicate would raise the count.
    EXPECT_EQ(outer.lines().size(), want.size() + 1);
    EXPECT_TRUE(outer.contains("after the inner"));
    EXPECT_EQ(trap.text(), "");
}

}  // namespace
}  // namespace zarn::kit
