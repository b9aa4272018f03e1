/*
 * Checks that property lists survive the trip to disk and back, and that bad input or a refused
 * path ends in a status or an errno instead of a crash or a damaged file. One dictionary holding
 * the value types serves as the sample for the round trip, the mutability check and the failed
 * writes. A table of texts drives the reader, one expected status per text. The other tests build
 * real conditions in a throwaway folder (folders, a FIFO, file modes, leftover temporary files)
 * and look at what is on disk afterwards.
 */
#include "platform/cf/PropertyList.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace zarn::plist {
namespace {

namespace fs = std::filesystem;
namespace cf = zarn::cf;

// Owns one uniquely named folder and removes it with its contents when the test's scope ends, also
// when an ASSERT returns early.
class TempDir {
public:
    TempDir() {
        std::string t = (fs::temp_directory_path() / "plisttest.XXXXXX").string();
        // mkdtemp replaces the six X's inside t itself, so t must be a writable buffer and holds
        // the real name only after this call. Without a folder no path of the test would mean
        // anything, so the process stops here.
        if (!::mkdtemp(t.data())) std::abort();
        m_path = t;
    }
    // Unlinking needs rights on the folder, not on the file, so a file left at mode 0 goes as
    // well.
    ~TempDir() { fs::remove_all(m_path); }
    // Only joins names and creates nothing; `name` may reach into a subfolder, as in
    // "absent/below.plist".
    std::string file(const std::string& name) const { return (m_path / name).string(); }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// Replaces the file's contents with the bytes of `text` by length, NULs included. The stream
// closes on return, so the code under test then finds the whole text on disk.
void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A file that cannot be opened gives an empty string, the same as an empty file, so compare the
// result with text known not to be empty.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The CFType callbacks make the dictionary retain its keys and values and compare them with
// CFEqual; that is why callers can hand it temporaries, and why CFEqual on two dictionaries
// compares contents.
CFRef<CFMutableDictionaryRef> newDict() {
    return CFRef<CFMutableDictionaryRef>(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

// CFNumberCreate reads the bytes behind &v as `type` says, so T must have that type's width: an
// int32_t for kCFNumberSInt32Type, for instance.
template <typename T>
CFRef<CFNumberRef> num(CFNumberType type, T v) {
    return CFRef<CFNumberRef>(CFNumberCreate(nullptr, type, &v));
}

// Every value type the system stores, at the limits that matter.
CFRef<CFMutableDictionaryRef> everyValueType() {
    auto d = newDict();
    cf::SetInt32(d.get(), "MAJOR", -1);
    cf::SetInt32(d.get(), "Int32Min", std::numeric_limits<int32_t>::min());
    cf::SetInt32(d.get(), "Int32Max", std::numeric_limits<int32_t>::max());
    cf::SetInt64(d.get(), "Int64Min", std::numeric_limits<int64_t>::min());
    cf::SetInt64(d.get(), "Int64Max", std::numeric_limits<int64_t>::max());
    // All 32 bits set: reading it back as a signed 32-bit value would turn it into -1. The
    // temporary number lives to the end of the statement, by which time the dictionary has
    // retained it.
    CFDictionarySetValue(d.get(), CFSTR("UInt32Max"), num(kCFNumberUInt32Type, uint32_t{0xFFFFFFFF}).get());
    cf::SetDouble(d.get(), "OutputTrim", -12.25);
    // 0.1 has no exact binary form, so it comes back equal only if enough digits are written. The
    // next two are the smallest positive and the largest finite double, the ends where a short or
    // fixed notation loses the value.
    cf::SetDouble(d.get(), "Tenth", 0.1);
    cf::SetDouble(d.get(), "Tiny", 4.9e-324);
    cf::SetDouble(d.get(), "Huge", 1.7976931348623157e308);
    cf::SetBool(d.get(), "DTPOPEN", true);
    cf::SetBool(d.get(), "MainOutMute", false);
    // Holds the characters XML must escape, a two-byte UTF-8 character and a four-byte one, which
    // takes a surrogate pair in UTF-16.
    cf::SetString(d.get(), "Label", "Kick <&> \"drum\" caf\xC3\xA9 \xF0\x9F\x8E\xB5");
    cf::SetString(d.get(), "Empty", "");
    // NUL at both ends, a byte that is not UTF-8 and a '<': the data must be stored by its length
    // of 5 and encoded, not written as text.
    const UInt8 bytes[] = {0, 1, 0xFF, '<', 0};
    CFDictionarySetValue(d.get(), CFSTR("Blob"), CFRef<CFDataRef>(CFDataCreate(nullptr, bytes, sizeof bytes)).get());
    CFDictionarySetValue(d.get(), CFSTR("NoBytes"), CFRef<CFDataRef>(CFDataCreate(nullptr, nullptr, 0)).get());
    CFRef<CFMutableArrayRef> routing(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    // The repeated 0 shows that an array keeps both order and duplicates.
    for (int32_t v : {0, 1, 2, 0}) CFArrayAppendValue(routing.get(), num(kCFNumberSInt32Type, v).get());
    CFDictionarySetValue(d.get(), CFSTR("OutputPairRouting"), routing.get());
    CFRef<CFArrayRef> emptyArray(CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks));
    CFDictionarySetValue(d.get(), CFSTR("EmptyArray"), emptyArray.get());
    // "MAJOR" is 1 here and -1 at the root, so a lookup at the wrong level gives a visibly wrong
    // number.
    auto version = newDict();
    cf::SetInt32(version.get(), "MAJOR", 1);
    cf::SetInt32(version.get(), "MINOR", 22);
    cf::SetInt32(version.get(), "BUILD", 28);
    auto unit = newDict();
    CFDictionarySetValue(unit.get(), CFSTR("DAEMON_VERSION"), version.get());
    CFDictionarySetValue(unit.get(), CFSTR("Nothing"), newDict().get());
    CFDictionarySetValue(d.get(), CFSTR("AppleUSBAudioEngine:Unit:1"), unit.get());
    return d;
}

// CFEqual compares the two trees as a whole; the single checks after it look at number width, sign
// and kind through the accessors that readers use.
TEST(PropertyList, EveryValueTypeRoundTripsThroughAFile) {
    TempDir dir;
    const std::string path = dir.file("settings.plist");
    auto original = everyValueType();
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(path, original.get(), &error)) << error;

    // Starts at a value the test does not expect, so the Ok found below must have been written by
    // the reader.
    ReadStatus status = ReadStatus::Malformed;
    CFRef<CFDictionaryRef> back(ReadDictionaryFile(path, &error, &status));
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(status, ReadStatus::Ok);
    EXPECT_TRUE(CFEqual(back.get(), original.get())) << cf::Describe(back.get());

    // Signed values read back signed, whatever width the reader asks for.
    int32_t major = 0;
    // CFNumberGetValue returns false when the conversion loses something, so the return value is
    // checked as well as the number.
    EXPECT_TRUE(CFNumberGetValue(cf::GetNumber(back.get(), "MAJOR"), kCFNumberSInt32Type, &major));
    EXPECT_EQ(major, -1);
    int64_t min64 = 0;
    EXPECT_TRUE(CFNumberGetValue(cf::GetNumber(back.get(), "Int64Min"), kCFNumberSInt64Type, &min64));
    EXPECT_EQ(min64, std::numeric_limits<int64_t>::min());
    uint32_t u32 = 0;
    EXPECT_TRUE(CFNumberGetValue(cf::GetNumber(back.get(), "UInt32Max"), kCFNumberUInt32Type, &u32));
    EXPECT_EQ(u32, 0xFFFFFFFFu);
    // A real must stay a real and an integer an integer, since the two are written as different
    // elements.
    EXPECT_TRUE(CFNumberIsFloatType(cf::GetNumber(back.get(), "OutputTrim")));
    EXPECT_FALSE(CFNumberIsFloatType(cf::GetNumber(back.get(), "MAJOR")));

    // The file is a plain XML property list with no external document type.
    const std::string text = readText(path);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(text.rfind("<?xml", 0), 0u);
    EXPECT_NE(text.find("<integer>-1</integer>"), std::string::npos);
    EXPECT_EQ(text.find("DOCTYPE"), std::string::npos);
}

// Parses the same XML once per option and tries to add a key to the root and to a nested
// dictionary, because mutable containers must be mutable at both levels.
TEST(PropertyList, MutabilityOnReadIsAsAsked) {
    auto original = everyValueType();
    std::string xml;
    ASSERT_TRUE(ToXML(original.get(), &xml, nullptr));
    for (CFOptionFlags option : {kCFPropertyListImmutable, kCFPropertyListMutableContainers}) {
        CFRef<CFPropertyListRef> v(CreateFromXML(xml.data(), xml.size(), option, nullptr, nullptr));
        ASSERT_TRUE(v);
        // The cast only satisfies the setter's signature; whether the key is taken depends on the
        // object the parser built.
        auto inner = const_cast<CFMutableDictionaryRef>(
            cf::GetDictionary(static_cast<CFDictionaryRef>(v.get()), "AppleUSBAudioEngine:Unit:1"));
        cf::SetBool(const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(v.get())), "Added", true);
        cf::SetBool(inner, "Added", true);
        // On an immutable dictionary the set must leave the contents as they were, so "Added" is
        // expected only in the mutable round.
        const bool mutableWanted = option != kCFPropertyListImmutable;
        EXPECT_EQ(CFDictionaryContainsKey(static_cast<CFDictionaryRef>(v.get()), CFSTR("Added")), mutableWanted);
        EXPECT_EQ(CFDictionaryContainsKey(inner, CFSTR("Added")), mutableWanted);
    }
}

// One row of the reader's table. `name` becomes the suffix of the test's name, so it must be
// unique and made of letters and digits; `text` is a std::string so that it can carry NUL bytes.
struct ReadCase {
    const char* name;
    std::string text;
    ReadStatus want;
};

// Ends inside the open plist element: each case appends its root and, where wanted, the closing
// tag.
const char* kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";

// nested(2) gives "<array><array></array></array>" between the plist tags, so `depth` counts the
// arrays alone and not the plist element.
std::string nested(int depth) {
    std::string s = kHead;
    for (int k = 0; k < depth; ++k) s += "<array>";
    for (int k = 0; k < depth; ++k) s += "</array>";
    return s + "</plist>\n";
}

// Has no state of its own; it only carries the table's parameter into TEST_P.
class PropertyListRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(PropertyListRead, StatusNeverACrash) {
    const ReadCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("in.plist");
    writeText(path, c.text);
    std::string error;
    ReadStatus status = ReadStatus::Ok;
    CFRef<CFPropertyListRef> v(ReadFile(path, &error, &status));
    EXPECT_EQ(status, c.want) << ToString(status) << ": " << error;
    // ReadFile still returns the value when the root is not a dictionary; the status alone tells
    // the caller. ReadDictionaryFile returns null for such a root.
    const bool hasValue = c.want == ReadStatus::Ok || c.want == ReadStatus::NotDictionary;
    EXPECT_EQ(bool(v), hasValue);
    if (!hasValue) {
        // The error must name the file, or a log line could not be traced to its source.
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
}

// NulInside passes its length, 52, because a plain literal would end at the NUL: 43 bytes up to
// </dict>, the NUL, then 8 for </plist>. The depth cases pin the limit as inclusive, kMaxDepth
// passing and one more failing, while VeryDeep would exhaust the stack of a parser that recursed
// without a limit.
INSTANTIATE_TEST_SUITE_P(
    Table, PropertyListRead,
    ::testing::Values(
        ReadCase{"Complete", std::string(kHead) + "<dict><key>a</key><integer>-3</integer></dict>\n</plist>\n",
                 ReadStatus::Ok},
        // Nothing of the data is missing when only the closing tag is: accepted.
        ReadCase{"NoClosingPlistTag", std::string(kHead) + "<dict><key>a</key><integer>-3</integer></dict>\n",
                 ReadStatus::Ok},
        ReadCase{"CutInsideRoot", std::string(kHead) + "<dict><key>a</key><integer>-3</integer>", ReadStatus::Malformed},
        ReadCase{"CutInsideValue", std::string(kHead) + "<dict><key>a</key><integ", ReadStatus::Malformed},
        ReadCase{"Empty", "", ReadStatus::Malformed},
        ReadCase{"Garbage", "\x01\x02garbage\xff\xfe not xml", ReadStatus::Malformed},
        ReadCase{"BinaryMagic", "bplist00\x01\x02\x03", ReadStatus::Malformed},
        ReadCase{"RootArray", std::string(kHead) + "<array><string>x</string></array></plist>",
                 ReadStatus::NotDictionary},
        ReadCase{"RootString", std::string(kHead) + "<string>x</string></plist>", ReadStatus::NotDictionary},
        ReadCase{"NulInside", std::string(kHead) + std::string("<dict><key>a</key><string>x</string></dict>\0</plist>", 52),
                 ReadStatus::Malformed},
        ReadCase{"BadUtf8String", std::string(kHead) + "<dict><key>a</key><string>\xff\xfe</string></dict></plist>",
                 ReadStatus::Malformed},
        ReadCase{"DepthAtLimit", nested(kMaxDepth), ReadStatus::NotDictionary},
        ReadCase{"DepthPastLimit", nested(kMaxDepth + 1), ReadStatus::Malformed},
        ReadCase{"VeryDeep", nested(200000), ReadStatus::Malformed}),
    [](const auto& i) { return std::string(i.param.name); });

// Missing means there is nothing at the path, even when its parent folder is absent too;
// Unreadable means something is there but it is not a regular file or may not be opened.
TEST(PropertyList, FilesThatCannotBeReadAreToldApart) {
    TempDir dir;
    std::string error;
    ReadStatus status = ReadStatus::Ok;
    EXPECT_EQ(ReadFile(dir.file("absent.plist"), &error, &status), nullptr);
    EXPECT_EQ(status, ReadStatus::Missing);
    EXPECT_EQ(ReadFile(dir.file("absent/below.plist"), &error, &status), nullptr);
    EXPECT_EQ(status, ReadStatus::Missing);
    fs::create_directory(dir.file("folder.plist"));
    EXPECT_EQ(ReadFile(dir.file("folder.plist"), &error, &status), nullptr);
    EXPECT_EQ(status, ReadStatus::Unreadable);
    // A FIFO would block a plain open until someone writes: refused at once instead.
    ASSERT_EQ(::mkfifo(dir.file("fifo.plist").c_str(), 0600), 0);
    EXPECT_EQ(ReadFile(dir.file("fifo.plist"), &error, &status), nullptr);
    EXPECT_EQ(status, ReadStatus::Unreadable);
    if (::geteuid() != 0) {  // root reads anything
        // The text is well formed, so the mode is the only reason left for the read to fail.
        writeText(dir.file("locked.plist"), std::string(kHead) + "<dict/></plist>");
        ::chmod(dir.file("locked.plist").c_str(), 0);
        EXPECT_EQ(ReadFile(dir.file("locked.plist"), &error, &status), nullptr);
        EXPECT_EQ(status, ReadStatus::Unreadable);
    }
    // A non-dictionary root through the dictionary reader: NULL, but told apart from malformed.
    writeText(dir.file("array.plist"), std::string(kHead) + "<array/></plist>");
    EXPECT_EQ(ReadDictionaryFile(dir.file("array.plist"), &error, &status), nullptr);
    EXPECT_EQ(status, ReadStatus::NotDictionary);
}

// Each refused write is followed by a check that the good file still has its old bytes; the folder
// listing at the end then shows any temporary file left by any row.
TEST(PropertyList, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    TempDir dir;
    const std::string path = dir.file("com.zarn.hubrunner.plist");
    auto good = everyValueType();
    ASSERT_TRUE(WriteFileAtomically(path, good.get(), nullptr));
    ::chmod(path.c_str(), 0600);
    const std::string before = readText(path);

    // `value` is borrowed: the dictionaries it points to are owned by locals that outlive the
    // rows.
    struct Row {
        const char* name;
        CFPropertyListRef value;
        std::string target;
        int code;  // the errno reported
    };
    auto badKey = newDict();
    // A number as key is legal in a CFDictionary, but a property list allows only string keys.
    CFDictionarySetValue(badKey.get(), num(kCFNumberSInt32Type, 1).get(), kCFBooleanTrue);
    auto nulString = newDict();
    // The explicit length of 3 keeps the NUL inside the string. XML has no way to write that
    // character, not even as an escape.
    CFRef<CFStringRef> withNul(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>("a\0b"), 3,
                                                       kCFStringEncodingUTF8, false));
    CFDictionarySetValue(nulString.get(), CFSTR("k"), withNul.get());
    fs::create_directory(dir.file("occupied"));
    writeText(dir.file("occupied/x"), "x");
    writeText(dir.file("plain"), "x");
    // The first three rows aim at the good file itself with a value that cannot be written; the
    // others have a good value and a path that cannot take it, where the code must be the errno
    // that fits the path.
    const Row rows[] = {
        {"NonStringKey", badKey.get(), path, EINVAL},
        {"StringWithNul", nulString.get(), path, EINVAL},
        {"NullValue", nullptr, path, EINVAL},
        {"FolderMissing", good.get(), dir.file("no/such/folder.plist"), ENOENT},
        {"FolderIsAFile", good.get(), dir.file("plain/folder.plist"), ENOTDIR},
        {"TargetIsAFolder", good.get(), dir.file("occupied"), EISDIR},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string error;
        int code = 0;
        EXPECT_FALSE(WriteFileAtomically(r.target, r.value, &error, &code));
        EXPECT_NE(error.find(r.target), std::string::npos) << error;
        EXPECT_EQ(code, r.code) << error;
        EXPECT_EQ(readText(path), before);
    }
    // Nothing but the original file and the folders is left behind.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"com.zarn.hubrunner.plist", "occupied", "plain"}));

    // A successful rewrite keeps the file's mode.
    auto other = newDict();
    cf::SetBool(other.get(), "AutoLaunchBrevant2", true);
    // The mode was set to 0600 after the first write, so the file that now stands at the path must
    // have taken it over from the one before.
    ASSERT_TRUE(WriteFileAtomically(path, other.get(), nullptr));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    CFRef<CFDictionaryRef> back(ReadDictionaryFile(path, nullptr));
    EXPECT_TRUE(CFEqual(back.get(), other.get()));
}

// The file starts out owned by root, so the ids found at the end can only come from the write's
// options.
TEST(PropertyList, AWriteForAnotherUserGivesTheFileAwayAndKeepsItsMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
    TempDir dir;
    const std::string path = dir.file("setup.plist");
    writeText(path, "old");
    ::chmod(path.c_str(), 0600);  // private to its user, and it stays so
    WriteOptions options;
    options.setOwner = true;
    options.uid = 65534;
    options.gid = 65534;
    auto d = newDict();
    cf::SetBool(d.get(), "LockHomeScreen", true);
    ASSERT_TRUE(WriteFileAtomically(path, d.get(), nullptr, nullptr, options));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    // The mask 07777 takes in the setuid, setgid and sticky bits too, so these must be clear as
    // well.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A leftover is recognised by its form: a dot, the target's file name, a dot and exactly six
// characters. "a1B2c3" fits and "a1B2c3d", with seven, does not.
TEST(PropertyList, StaleTemporaryFilesOfOnePathAreRemoved) {
    TempDir dir;
    const std::string path = dir.file("com.zarn.hubrunner.plist");
    writeText(path, "kept");
    const std::vector<std::string> stale = {".com.zarn.hubrunner.plist.a1B2c3", ".com.zarn.hubrunner.plist.XXXXXX"};
    const std::vector<std::string> others = {
        ".com.zarn.hubrunner.plist.a1B2c3d",  // not the writer's pattern
        "com.zarn.hubrunner.plist.a1B2c3",    // not hidden
        ".com.zarn.daemon.plist.a1B2c3",      // another file's
        ".com.zarn.hubrunner.plist",
    };
    for (const auto& n : stale) writeText(dir.file(n), "partial");
    for (const auto& n : others) writeText(dir.file(n), "other");
    // "folder" has six letters, so this name fits the pattern and only being a directory keeps it
    // from removal.
    fs::create_directory(dir.file(".com.zarn.hubrunner.plist.folder"));
    EXPECT_EQ(RemoveStaleTemporaryFiles(path), 2);
    for (const auto& n : stale) EXPECT_FALSE(fs::exists(dir.file(n))) << n;
    for (const auto& n : others) EXPECT_TRUE(fs::exists(dir.file(n))) << n;
    EXPECT_TRUE(fs::is_directory(dir.file(".com.zarn.hubrunner.plist.folder")));
    EXPECT_EQ(readText(path), "kept");
    // A folder that does not exist counts as nothing to remove, not as an error.
    EXPECT_EQ(RemoveStaleTemporaryFiles(dir.file("no/such/folder.plist")), 0);
}

}  // namespace
}  // namespace zarn::plist
