/*
 * Checks that property-list files are read, replaced and updated key by key without losing what
 * was on disk. Reads give the root or nothing, with one log line for a failure. An update takes a
 * lock file beside the target, reads the dictionary, changes one key and writes the result back,
 * so updates from several processes take turns. The tests work in a temporary folder of their own
 * and look at the returned status, the log and the files left behind.
 */
#include "platform/foundation/LogCapture.h"
#include "platform/foundation/PlistFile.h"
#include "platform/foundation/tests/ProcessHelper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/file.h>

namespace zarn::kit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Status = PlistFile::Status;

class PlistFileTest : public ::testing::Test {
protected:
    PlistFileTest() {
        // mkdtemp() writes the chosen name over the X's, so the template must be a writable array
        // and not a string literal.
        char t[] = "/tmp/kplXXXXXX";
        dir = ::mkdtemp(t);
    }
    ~PlistFileTest() override { fs::remove_all(dir); }
    std::string file(const std::string& name) const { return dir + "/" + name; }
    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before anything reads it.
    void put(const std::string& name, const std::string& text) const { std::ofstream(file(name)) << text; }
    std::string dir;
};

// It leaves the plist element open: the caller adds the root value and the closing tag.
const char* kHead = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0">)";

TEST_F(PlistFileTest, ReadGivesTheRootOrNothingWithOneLine) {
    put("good.plist", std::string(kHead) +
                          "<dict><key>z</key><integer>-5</integer><key>a</key><integer>-9223372036854775808</integer>"
                          "<key>u</key><integer>4294967295</integer><key>s</key><string>x</string></dict></plist>");
    put("empty.plist", "");
    put("garbage.plist", "<plist><dict><key>a</key>");
    put("array.plist", std::string(kHead) + "<array><integer>1</integer><string>b</string></array></plist>");
    fs::create_directory(file("folder.plist"));

    LogCapture log(true);
    const auto good = PlistFile::readDict(file("good.plist"));
    ASSERT_TRUE(good);
    EXPECT_EQ(good->keys(), (std::vector<std::string>{"z", "a", "u", "s"}));  // file order
    EXPECT_EQ(good->get("z").integerValue(), -5);
    EXPECT_EQ(good->get("a").integerValue(), INT64_MIN);
    // The value is above the 32-bit signed range and must come back positive, not wrapped to -1.
    EXPECT_EQ(good->get("u").integerValue(), 4294967295);
    EXPECT_EQ(log.lines().size(), 0u);

    // array.plist is well formed but has the wrong kind of root, which counts as a failure like a
    // missing or broken file. The log line must name the path, so that a user can find the file.
    for (const char* bad : {"missing.plist", "empty.plist", "garbage.plist", "array.plist", "folder.plist"}) {
        SCOPED_TRACE(bad);
        log.clear();
        EXPECT_EQ(PlistFile::readDict(file(bad)), std::nullopt);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find(file(bad)), std::string::npos) << log.lines()[0];
    }
    const auto array = PlistFile::readArray(file("array.plist"));
    ASSERT_TRUE(array);
    EXPECT_EQ(*array, (Value::Array{1, "b"}));
    log.clear();
    EXPECT_EQ(PlistFile::readArray(file("good.plist")), std::nullopt);
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(PlistFileTest, WriteAtomicRoundTripsAndAFailureLeavesTheOldFile) {
    const Dict d{{"b", -1}, {"a", Value::Array{1.5, "x", true}}, {"c", Dict{{"n", INT64_MIN}}}};
    ASSERT_TRUE(PlistFile::writeAtomic(file("p.plist"), d));
    EXPECT_EQ(PlistFile::readDict(file("p.plist")), d);

    LogCapture log(true);
    std::string error;
    // A nil value cannot be written as a property list, so the write fails before the target is
    // replaced, and the read below still gives the old dictionary.
    EXPECT_FALSE(PlistFile::writeAtomic(file("p.plist"), Dict{{"nil", Value()}}, &error));
    EXPECT_NE(error.find("no property-list form"), std::string::npos) << error;
    EXPECT_EQ(PlistFile::readDict(file("p.plist")), d);

    EXPECT_FALSE(PlistFile::writeAtomic(file("p.plist") + "/under-a-file.plist", d, &error));  // ENOTDIR
    EXPECT_FALSE(error.empty());
    // One line for each failed write; the reads in between succeeded and added none.
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(PlistFileTest, UpdateKeyChangesOneKeyAndKeepsTheRest) {
    const std::string p = file("prefs.plist");
    ASSERT_EQ(PlistFile::updateKey(p, "kEnablePopUp", Value(false)), Status::Ok);  // no file yet
    EXPECT_EQ(PlistFile::readDict(p), (Dict{{"kEnablePopUp", false}}));

    ASSERT_TRUE(PlistFile::writeAtomic(p, Dict{{"unknownToUs", "kept"}, {"kEnablePopUp", true}, {"n", -3}}));
    ASSERT_EQ(PlistFile::updateKey(p, "kAutoLaunchBrevant", Value(true)), Status::Ok);
    ASSERT_EQ(PlistFile::updateKey(p, "kEnablePopUp", Value(false)), Status::Ok);
    // An empty optional erases the key, which is different from setting it to some value. The
    // unknown key must come through all three updates untouched.
    ASSERT_EQ(PlistFile::updateKey(p, "n", std::nullopt), Status::Ok);
    EXPECT_EQ(PlistFile::readDict(p),
              (Dict{{"unknownToUs", "kept"}, {"kEnablePopUp", false}, {"kAutoLaunchBrevant", true}}));

    const auto before = fs::last_write_time(p);
    // The pause gives a rewrite a visibly later file time, so the equal times below mean that the
    // file was left alone.
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(PlistFile::updateKey(p, "absent", std::nullopt), Status::Ok);
    EXPECT_EQ(fs::last_write_time(p), before);  // nothing to erase: not rewritten
    EXPECT_FALSE(fs::exists(file("none.plist")));
    EXPECT_EQ(PlistFile::updateKey(file("none.plist"), "absent", std::nullopt), Status::Ok);
    EXPECT_FALSE(fs::exists(file("none.plist")));
}

TEST_F(PlistFileTest, UpdateKeyFailuresLeaveWhatIsThere) {
    LogCapture log(true);
    fs::create_directory(file("folder.plist"));
    EXPECT_EQ(PlistFile::updateKey(file("folder.plist"), "k", Value(1)), Status::Unreadable);
    EXPECT_TRUE(fs::is_directory(file("folder.plist")));

    put("plain", "x");
    // The lock file lives beside the target, so a parent that is a plain file already fails there,
    // before anything is read.
    EXPECT_EQ(PlistFile::updateKey(file("plain") + "/p.plist", "k", Value(1)), Status::LockFailed);  // ENOTDIR

    ASSERT_TRUE(PlistFile::writeAtomic(file("p.plist"), Dict{{"a", 1}}));
    // The nil sits inside an array, so the check has to look into nested values. The file keeps
    // its old content.
    EXPECT_EQ(PlistFile::updateKey(file("p.plist"), "k", Value::Array{Value()}), Status::BadValue);
    EXPECT_EQ(PlistFile::readDict(file("p.plist")), (Dict{{"a", 1}}));
}

// A file that is no dictionary is never written over: it is kept beside the new file, each one
// under its own name, and said so. One that cannot be moved aside stays, and nothing is written.
TEST_F(PlistFileTest, UpdateKeyKeepsADamagedFileAside) {
    LogCapture log(true);
    const std::string p = file("prefs.plist");
    const std::string array = std::string(kHead) + "<array><string>someone else's</string></array></plist>";
    // The first text is cut off and the second is valid with an array as its root; both count as
    // damaged. The second pass finds the name ".unreadable" taken by the first, so it keeps its
    // file as ".unreadable.2".
    for (const std::string& damaged : {std::string("<plist><dict><key>kEnablePopUp</key>"), array}) {
        put("prefs.plist", damaged);
        EXPECT_EQ(PlistFile::updateKey(p, "k", Value(1)), Status::Ok);
        EXPECT_EQ(PlistFile::readDict(p), (Dict{{"k", 1}}));
    }
    std::ifstream first(p + ".unreadable"), second(p + ".unreadable.2");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(first), {}), "<plist><dict><key>kEnablePopUp</key>");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(second), {}), array);
    EXPECT_TRUE(log.contains(p + " is not a readable dictionary"));
    EXPECT_TRUE(log.contains("kept as " + p + ".unreadable.2"));

    // In a folder nothing can be added to (1000 kept files already), the damaged file stays as it is.
    put("full.plist", "damaged");
    put("full.plist.unreadable", "");
    // The plain name and the numbers 2 to 1000 make 1000 names in use, which leaves no free one
    // for the damaged file.
    for (int n = 2; n <= 1000; ++n) put("full.plist.unreadable." + std::to_string(n), "");
    EXPECT_EQ(PlistFile::updateKey(file("full.plist"), "k", Value(1)), Status::Unreadable);
    std::ifstream kept(file("full.plist"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "damaged");
}

TEST_F(PlistFileTest, UpdateKeyWaitsForAnotherHolderOfTheLock) {
    const std::string p = file("p.plist");
    const int held = ::open((p + ".lock").c_str(), O_RDWR | O_CREAT, 0644);
    // An flock() lock belongs to the open file, not to the process. The writer opens the lock file
    // itself, so it is held off here just as another process would be.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);  // another process's update under way
    std::atomic<bool> done{false};
    std::thread writer([&] {
        EXPECT_EQ(PlistFile::updateKey(p, "k", Value(1)), Status::Ok);
        done = true;
    });
    // Gives the writer time to reach the lock. An update that ignored it would be finished by now
    // and would have created the file.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(done);
    EXPECT_FALSE(fs::exists(p));
    ::flock(held, LOCK_UN);
    ::close(held);
    writer.join();
    EXPECT_EQ(PlistFile::readDict(p), (Dict{{"k", 1}}));
}

TEST_F(PlistFileTest, TwoProcessesUpdatingAtOnceLoseNoKey) {
    const std::string p = file("com.zarn.traymate.plist");
    ASSERT_TRUE(PlistFile::writeAtomic(p, Dict{{"kEnablePopUp", true}}));
    constexpr int kKeys = 40;
    // Two child processes and this one update the same file at the same time, with key prefixes of
    // their own, so a missing key can be traced to its writer.
    testing::Child a({"update", p, "a", std::to_string(kKeys)});
    testing::Child b({"update", p, "b", std::to_string(kKeys)});
    ASSERT_TRUE(a.started() && b.started());
    for (int k = 0; k < kKeys; ++k) ASSERT_EQ(PlistFile::updateKey(p, "c" + std::to_string(k), Value(k)), Status::Ok);
    EXPECT_EQ(a.wait(60s), 0);
    EXPECT_EQ(b.wait(60s), 0);
    const auto d = PlistFile::readDict(p);
    ASSERT_TRUE(d);
    // Three writers with 40 keys each and the key from the start make 121. If the lock did not
    // cover both the read and the write, one process could write back a dictionary read before
    // another's key was added, and the count would fall short.
    EXPECT_EQ(d->size(), size_t(3 * kKeys + 1));
    EXPECT_EQ(d->get("kEnablePopUp"), Value(true));
    for (int k = 0; k < kKeys; ++k) {
        EXPECT_EQ(d->get("a" + std::to_string(k)).integerValue(), -k);
        EXPECT_EQ(d->get("b" + std::to_string(k)).integerValue(), -k);
        EXPECT_EQ(d->get("c" + std::to_string(k)).integerValue(), k);
    }
}

}  // namespace
}  // namespace zarn::kit
