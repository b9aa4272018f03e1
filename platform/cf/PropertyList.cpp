// XML property lists through libplist, converted to and from the CF value types.
#include "platform/cf/PropertyList.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include <plist/plist.h>

#include "platform/base/ReadFile.h"
#include "platform/base/UniqueFd.h"

namespace zarn::plist {

namespace {

// Does nothing when the caller passed no error string. Each call replaces the earlier text, so the
// last failure reported is the one the caller reads.
void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// Frees a libplist tree when the scope ends, so an early return can't leak it. Freeing a container
// node frees its children too, so an owner must hold a root that no other tree contains. To hand
// the tree on, take `node` and leave null in its place, as toNode does.
struct PlistOwner {
    explicit PlistOwner(plist_t p = nullptr) : node(p) {}
    ~PlistOwner() {
        if (node) plist_free(node);
    }
    // Two owners of one tree would free it twice.
    PlistOwner(const PlistOwner&) = delete;
    PlistOwner& operator=(const PlistOwner&) = delete;
    plist_t node;
};

// libplist parses nesting of any depth, but freeing and converting recurse: bound the depth
// before handing the text over. Over-counts tags inside comments, which only rejects oddities.
bool depthWithinLimit(std::string_view text) {
    // Counts containers open at the current point in the text. `<array><dict>` brings it to 2 and
    // `</dict>` back to 1; the scan stops as soon as the count passes kMaxDepth, before a parser
    // sees the text.
    int depth = 0;
    size_t pos = 0;
    while ((pos = text.find('<', pos)) != std::string_view::npos) {
        const std::string_view rest = text.substr(pos + 1);
        // True when the tag at `rest` opens a container that needs a closing tag. The character
        // after the name decides: `<dict>` counts, `<dictx>` is another name, and a tag cut off by
        // the end of the text counts as open.
        auto opens = [&](std::string_view name) {
            if (rest.substr(0, name.size()) != name) return false;
            const size_t after = name.size();
            if (after >= rest.size()) return true;
            const char c = rest[after];
            if (c == '>') return true;
            if (c == '/') return false;  // <dict/>
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                const size_t close = rest.find('>', after);
                // With blanks or attributes after the name, the character before `>` tells whether
                // the tag closes itself: `<dict />` has a slash there and adds no level. `close`
                // lies beyond the blank, so `close - 1` stays inside `rest`.
                return close == std::string_view::npos || rest[close - 1] != '/';
            }
            return false;
        };
        if (opens("dict") || opens("array")) {
            if (++depth > kMaxDepth) return false;
        } else if (rest.substr(0, 5) == "/dict" || rest.substr(0, 6) == "/array") {
            --depth;
        }
        // Step past this `<`, or find would return the same position again.
        ++pos;
    }
    return true;
}

// libplist node → CF value. NULL with `error` set on a value this reader rejects.
CFTypeRef fromNode(plist_t node, CFOptionFlags mutability, int depth, std::string* error) {
    // The root is at depth 0, so with kMaxDepth nested containers the innermost is at kMaxDepth -
    // 1 and its leaves at kMaxDepth, which still passes. This matches the count in
    // depthWithinLimit.
    if (depth > kMaxDepth) {
        setError(error, "nested too deeply");
        return nullptr;
    }
    const bool mutableContainers = mutability != kCFPropertyListImmutable;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return b ? kCFBooleanTrue : kCFBooleanFalse;
    }
    case PLIST_UINT: {
        uint64_t bits = 0;
        plist_get_uint_val(node, &bits);
        // The node carries 64 raw bits, read here as a signed value: all bits set becomes -1.
        const int64_t v = static_cast<int64_t>(bits);
        return CFNumberCreate(nullptr, kCFNumberSInt64Type, &v);
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return CFNumberCreate(nullptr, kCFNumberFloat64Type, &d);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        // libplist hands out an allocated copy that must be freed here, after the CF string has
        // been made from it. Strings come out immutable under every mutability option.
        char* s = nullptr;
        if (plist_get_node_type(node) == PLIST_STRING)
            plist_get_string_val(node, &s);
        else
            plist_get_key_val(node, &s);
        CFStringRef out = s ? CFStringCreateWithCString(nullptr, s, kCFStringEncodingUTF8) : nullptr;
        if (s) free(s);
        if (!out) setError(error, "a string is not valid UTF-8");
        return out;
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        CFTypeRef out;
        // Data counts as a leaf: it is mutable only with ...AndLeaves, while
        // kCFPropertyListMutableContainers still yields immutable data.
        if (mutability == kCFPropertyListMutableContainersAndLeaves) {
            CFMutableDataRef m = CFDataCreateMutable(nullptr, 0);
            CFDataAppendBytes(m, reinterpret_cast<const UInt8*>(bytes), static_cast<CFIndex>(length));
            out = m;
        } else {
            out = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes), static_cast<CFIndex>(length));
        }
        if (bytes) free(bytes);
        return out;
    }
    case PLIST_ARRAY: {
        // Filled as a mutable array whatever the option says, then copied into an immutable one at
        // the end if none was asked for. The items have already been converted with the same
        // option by the recursive calls.
        CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t k = 0; k < n; ++k) {
            plist_t item = plist_array_get_item(node, k);
            // Skipped items leave no gap, so later ones move down: [1, date, 2] becomes [1, 2],
            // with 2 at index 1. The test comes before the recursion because fromNode rejects
            // these types, which would fail the whole document; a date as the root does fail that
            // way.
            if (plist_get_node_type(item) == PLIST_DATE || plist_get_node_type(item) == PLIST_UID) continue;
            CFTypeRef v = fromNode(item, mutability, depth + 1, error);
            // One bad item rejects the whole array. The recursive call has already set `error`.
            if (!v) {
                CFRelease(array);
                return nullptr;
            }
            CFArrayAppendValue(array, v);
            // The array holds its own reference, so the one from fromNode is given up.
            CFRelease(v);
        }
        if (mutableContainers) return array;
        CFArrayRef frozen = CFArrayCreateCopy(nullptr, array);
        CFRelease(array);
        return frozen;
    }
    case PLIST_DICT: {
        CFMutableDictionaryRef dict =
            CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        bool ok = true;
        while (it) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            // A null item marks the end of the dictionary. The key is tested separately because it
            // is an allocated copy that belongs to this loop.
            if (!item) {
                if (key) free(key);
                break;
            }
            CFStringRef k = key ? CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8) : nullptr;
            if (key) free(key);
            if (!k) {
                setError(error, "a key is not valid UTF-8");
                ok = false;
                break;
            }
            // Dates and identifiers have no counterpart among our value types: skipped.
            if (plist_get_node_type(item) != PLIST_DATE && plist_get_node_type(item) != PLIST_UID) {
                CFTypeRef v = fromNode(item, mutability, depth + 1, error);
                if (!v) {
                    CFRelease(k);
                    ok = false;
                    break;
                }
                CFDictionarySetValue(dict, k, v);
                CFRelease(v);
            }
            CFRelease(k);
        }
        // Reached on success and on failure alike, since the loop leaves by break rather than
        // return; the iterator is a plain allocation.
        free(it);
        if (!ok) {
            CFRelease(dict);
            return nullptr;
        }
        if (mutableContainers) return dict;
        CFDictionaryRef frozen = CFDictionaryCreateCopy(nullptr, dict);
        CFRelease(dict);
        return frozen;
    }
    default:
        setError(error, "unsupported value type");
        return nullptr;
    }
}

// CF value → libplist node; NULL with `error` set for what a property list cannot hold.
plist_t toNode(CFTypeRef v, int depth, std::string* error) {
    if (depth > kMaxDepth) {
        setError(error, "nested too deeply");
        return nullptr;
    }
    // CFGetTypeID gives 0 for NULL, so a null value matches none of the types below and ends as
    // "no value".
    const CFTypeID t = CFGetTypeID(v);
    if (t == CFBooleanGetTypeID()) return plist_new_bool(CFBooleanGetValue(static_cast<CFBooleanRef>(v)));
    if (t == CFNumberGetTypeID()) {
        auto n = static_cast<CFNumberRef>(v);
        if (CFNumberIsFloatType(n)) {
            double d = 0;
            CFNumberGetValue(n, kCFNumberFloat64Type, &d);
            return plist_new_real(d);
        }
        // The node receives bits without a sign flag, so -1 is passed as 64 set bits; fromNode's
        // cast turns the same bits back into -1.
        uint64_t bits = 0;  // the signed value's bits, or the unsigned value itself
        CFNumberGetValue(n, ZarnCFNumberIsUnsigned(n) ? kCFNumberUInt64Type : kCFNumberSInt64Type, &bits);
        return plist_new_uint(bits);
    }
    if (t == CFStringGetTypeID()) {
        const std::string s = zarn::cf::ToStdString(v);
        // libplist takes a C string here, so "a\0b" would be stored as "a". Refusing it avoids
        // losing text silently.
        if (s.find('\0') != std::string::npos) {
            setError(error, "a string contains a NUL character");
            return nullptr;
        }
        return plist_new_string(s.c_str());
    }
    if (t == CFDataGetTypeID()) {
        auto d = static_cast<CFDataRef>(v);
        // Gives libplist a real address for data of length 0, whose byte pointer need not be
        // usable.
        static const char empty = 0;
        const char* bytes = CFDataGetLength(d) ? reinterpret_cast<const char*>(CFDataGetBytePtr(d)) : &empty;
        return plist_new_data(bytes, static_cast<uint64_t>(CFDataGetLength(d)));
    }
    if (t == CFArrayGetTypeID()) {
        // The owner frees the partly built array, with the items already appended, if a later item
        // fails.
        PlistOwner array(plist_new_array());
        auto a = static_cast<CFArrayRef>(v);
        for (CFIndex k = 0; k < CFArrayGetCount(a); ++k) {
            plist_t item = toNode(CFArrayGetValueAtIndex(a, k), depth + 1, error);
            if (!item) return nullptr;
            // The array takes over `item`, so it must not be freed separately after this.
            plist_array_append_item(array.node, item);
        }
        // Takes the node out of the owner first; otherwise its destructor would free the tree
        // being returned.
        return std::exchange(array.node, nullptr);
    }
    if (t == CFDictionaryGetTypeID()) {
        PlistOwner dict(plist_new_dict());
        auto d = static_cast<CFDictionaryRef>(v);
        const CFIndex n = CFDictionaryGetCount(d);
        // Both vectors are sized before the call because it fills them without being told their
        // length. The entries are borrowed from `d`, in insertion order, so nodes are added in
        // that order.
        std::vector<const void*> keys(static_cast<size_t>(n)), values(static_cast<size_t>(n));
        CFDictionaryGetKeysAndValues(d, keys.data(), values.data());
        for (size_t k = 0; k < keys.size(); ++k) {
            // Property-list keys are strings, while a CF dictionary accepts other objects. A NUL
            // would cut the key short, so "a\0b" and "a\0c" would both become "a".
            if (CFGetTypeID(keys[k]) != CFStringGetTypeID() ||
                zarn::cf::ToStdString(keys[k]).find('\0') != std::string::npos) {
                setError(error, "a dictionary key is not a string without NUL characters");
                return nullptr;
            }
            plist_t item = toNode(values[k], depth + 1, error);
            if (!item) return nullptr;
            plist_dict_set_item(dict.node, CFStringGetCStringPtr(static_cast<CFStringRef>(keys[k]), kCFStringEncodingUTF8),
                                item);
        }
        return std::exchange(dict.node, nullptr);
    }
    setError(error, v ? "a value has no property-list form" : "no value");
    return nullptr;
}

// Reads the whole file; the status for failures.
bool readAll(const std::string& path, std::string& out, ReadStatus* status, std::string* error) {
    // The size limit is passed to the reader, and failures other than a missing file are reported
    // as Unreadable. `status` and `out` are left alone on success; CreateFromXML sets the final
    // status.
    zarn::ReadFileResult r = zarn::ReadWholeFile(path, kMaxDocumentBytes);
    if (!r.ok()) {
        if (status) *status = r.status == zarn::ReadFileStatus::Missing ? ReadStatus::Missing : ReadStatus::Unreadable;
        setError(error, path + ": " + zarn::ReadFileProblem(r));
        return false;
    }
    out = std::move(r.bytes);
    return true;
}

// write may accept fewer bytes than asked: of 10 bytes it may take 4, and the next call sends the
// remaining 6 from offset 4. An interrupted call is repeated. On false, errno holds the cause and
// part of the data may already be in the file.
bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// No default case, so a compiler can warn when a new status is not handled; "?" covers values
// outside the enumeration.
const char* ToString(ReadStatus status) {
    switch (status) {
    case ReadStatus::Ok: return "ok";
    case ReadStatus::NotDictionary: return "not a dictionary";
    case ReadStatus::Missing: return "missing";
    case ReadStatus::Unreadable: return "unreadable";
    case ReadStatus::Malformed: return "malformed";
    }
    return "?";
}

// Returns an object the caller releases, also when the status is NotDictionary: a valid list with
// another root, such as an array, is still delivered. NULL comes with Malformed, which includes an
// empty document.
CFPropertyListRef CreateFromXML(const void* bytes, size_t length, CFOptionFlags mutability, ReadStatus* status,
                                std::string* error) {
    auto fail = [&](const char* why) -> CFPropertyListRef {
        if (status) *status = ReadStatus::Malformed;
        setError(error, why);
        return nullptr;
    };
    if (!bytes || length == 0) return fail("empty document");
    // Must precede the parse, which narrows the length to 32 bits.
    if (static_cast<uint64_t>(length) > kMaxDocumentBytes) return fail("document too large");
    const std::string_view text(static_cast<const char*>(bytes), length);
    // libplist reads text up to a NUL: a NUL inside would hide the rest of the document.
    if (text.find('\0') != std::string_view::npos) return fail("document contains a NUL byte");
    if (!depthWithinLimit(text)) return fail("nested too deeply");
    plist_t root = nullptr;
    plist_from_xml(text.data(), static_cast<uint32_t>(length), &root);
    // The CF values are built from copies of the node contents, so the tree can go when this
    // function returns.
    PlistOwner owner(root);
    if (!root) return fail("not an XML property list");
    std::string why;
    CFPropertyListRef v = fromNode(root, mutability, 0, &why);
    if (!v) return fail(why.c_str());
    if (status) *status = CFGetTypeID(v) == CFDictionaryGetTypeID() ? ReadStatus::Ok : ReadStatus::NotDictionary;
    return v;
}

CFPropertyListRef CreateFromData(CFDataRef data, CFOptionFlags mutability, ReadStatus* status, std::string* error) {
    return CreateFromXML(CFDataGetBytePtr(data), static_cast<size_t>(CFDataGetLength(data)), mutability, status, error);
}

CFPropertyListRef ReadFile(const std::string& path, std::string* error, ReadStatus* status, CFOptionFlags mutability) {
    std::string bytes;
    if (!readAll(path, bytes, status, error)) return nullptr;
    // Collected apart from `error` so that the path can be put in front; readAll has already added
    // it to its own messages.
    std::string why;
    CFPropertyListRef v = CreateFromXML(bytes.data(), bytes.size(), mutability, status, &why);
    if (!v) setError(error, path + ": " + why);
    return v;
}

CFDictionaryRef ReadDictionaryFile(const std::string& path, std::string* error, ReadStatus* status,
                                   CFOptionFlags mutability) {
    // A local status is needed because the root check below depends on it even when the caller
    // passes no `status`.
    ReadStatus s = ReadStatus::Missing;
    CFPropertyListRef v = ReadFile(path, error, &s, mutability);
    if (status) *status = s;
    // Unlike ReadFile, another kind of root gives NULL here. The status stays NotDictionary, so
    // the caller can tell this from a malformed file.
    if (v && s != ReadStatus::Ok) {
        CFRelease(v);
        setError(error, path + ": the root is not a dictionary");
        return nullptr;
    }
    return static_cast<CFDictionaryRef>(v);
}

// `out` is changed only on success, and may be null to test whether a value can be serialised.
bool ToXML(CFPropertyListRef plist, std::string* out, std::string* error) {
    PlistOwner root(toNode(plist, 0, error));
    if (!root.node) return false;
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.node, &xml, &length);
    if (!xml) {
        setError(error, "cannot serialise");
        return false;
    }
    std::string text(xml, length);
    plist_to_xml_free(xml);
    // Drop the document-type line: it names an external DTD that nothing here fetches.
    const size_t doctype = text.find("<!DOCTYPE");
    if (doctype != std::string::npos) {
        const size_t end = text.find('\n', doctype);
        // The count includes the newline: with the declaration at 10 and the newline at 30, 21
        // characters go. Text inside values can't match, since `<` is escaped there.
        text.erase(doctype, end == std::string::npos ? std::string::npos : end - doctype + 1);
    }
    if (out) *out = std::move(text);
    return true;
}

CFDataRef CreateXMLData(CFPropertyListRef plist, std::string* error) {
    std::string text;
    if (!ToXML(plist, &text, error)) return nullptr;
    return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(text.data()), static_cast<CFIndex>(text.size()));
}

namespace {

// Folder and name of a path, as dirname and basename see them.
void splitPath(const std::string& path, std::string* dir, std::string* base) {
    // dirname and basename may write into their argument, so each gets its own terminated copy.
    // "/a/b.plist" gives "/a" and "b.plist"; a bare "b.plist" gives "." and "b.plist".
    std::vector<char> dirBuf(path.begin(), path.end());
    dirBuf.push_back('\0');
    *dir = ::dirname(dirBuf.data());
    std::vector<char> baseBuf(path.begin(), path.end());
    baseBuf.push_back('\0');
    *base = ::basename(baseBuf.data());
}

// Shared by the writer, which builds the template, and RemoveStaleTemporaryFiles, which recognises
// names by their length. Both must change together.
constexpr size_t kTemporarySuffix = 6;  // mkostemp's XXXXXX

}  // namespace

// Writes a temporary file beside the target, then renames it over the target, so a reader opening
// `path` finds the old content or the complete new one. Until the rename, a failure leaves the
// target untouched. `errorCode` gets an errno value, with EINVAL for a value that has no
// property-list form, and is not written on success.
bool WriteFileAtomically(const std::string& path, CFPropertyListRef plist, std::string* error, int* errorCode,
                         const WriteOptions& options) {
    std::string text;
    std::string why;
    if (!ToXML(plist, &text, &why)) {
        setError(error, path + ": " + why);
        if (errorCode) *errorCode = EINVAL;
        return false;
    }
    // Checked before a file is created, so there is nothing to clean up. Text of exactly maxBytes
    // is accepted.
    if (text.size() > options.maxBytes) {
        setError(error, path + ": " + std::strerror(EFBIG));
        if (errorCode) *errorCode = EFBIG;
        return false;
    }
    std::string dir, base;
    splitPath(path, &dir, &base);
    // The same folder keeps both names on one file system, which rename requires. For "/a/b.plist"
    // the template is "/a/.b.plist.XXXXXX".
    std::string temp = dir + "/." + base + "." + std::string(kTemporarySuffix, 'X');
    std::vector<char> tempBuf(temp.begin(), temp.end());
    tempBuf.push_back('\0');

    zarn::UniqueFd fd;
    // `e` is passed by value, so errno is captured at the call, before closing and unlinking can
    // overwrite it.
    auto fail = [&](const char* step, int e, bool unlinkTemp) {
        fd.reset();
        if (unlinkTemp) ::unlink(tempBuf.data());
        setError(error, path + ": " + step + ": " + std::strerror(e));
        if (errorCode) *errorCode = e;
        return false;
    };
    // Replaces the X characters in tempBuf with the name chosen, so later steps must use tempBuf
    // and not `temp`.
    fd.reset(::mkostemp(tempBuf.data(), O_CLOEXEC));
    if (!fd) return fail("cannot create a temporary file", errno, false);
    // mkostemp creates the file as 0600, so a mode has to be set. The requested mode comes first,
    // then that of the existing regular file, then 0644 for a new one. The mask 07777 keeps
    // permission, set-id and sticky bits and drops the file-type bits of st_mode.
    mode_t mode = 0644;
    struct stat st {};
    if (options.setMode)
        mode = options.mode & 07777;
    else if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        mode = st.st_mode & 07777;
    if (options.setOwner && ::fchown(fd.get(), options.uid, options.gid) != 0)
        return fail("cannot set the owner", errno, true);
    // After the owner: a change of owner clears the set-id bits.
    if (::fchmod(fd.get(), mode) != 0) return fail("cannot set the mode", errno, true);
    if (!writeAll(fd.get(), text)) return fail("cannot write", errno, true);
    // The content must reach the disk before the rename; otherwise a crash could leave the new
    // name pointing at incomplete data.
    if (::fsync(fd.get()) != 0) return fail("cannot flush", errno, true);
    // Some file systems report a delayed write error only at close, so this is checked while the
    // old file is still in place.
    if (fd.close() != 0) return fail("cannot close", errno, true);
    if (::rename(tempBuf.data(), path.c_str()) != 0) return fail("cannot replace the file", errno, true);
    // Make the rename itself durable.
    const zarn::UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Best effort: the file has already been replaced, so a failure here is not reported.
    if (folder) ::fsync(folder.get());
    return true;
}

// Cleans up after writes that were cut off before their rename. The temporary file of a write in
// progress matches as well, so call this when nothing is writing `path`. Returns the number of
// files removed, 0 when the folder can't be opened.
int RemoveStaleTemporaryFiles(const std::string& path) {
    std::string dir, base;
    splitPath(path, &dir, &base);
    const std::string prefix = "." + base + ".";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return 0;
    int removed = 0;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name(e->d_name);
        // For "a.plist" the prefix ".a.plist." has 9 characters, so a match has exactly 15.
        if (name.size() != prefix.size() + kTemporarySuffix || name.substr(0, prefix.size()) != prefix) continue;
        struct stat st {};
        // Looks at the entry itself without following a link, so symbolic links and folders with a
        // matching name are left alone.
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlinkat(::dirfd(d), e->d_name, 0) == 0) ++removed;
    }
    ::closedir(d);
    return removed;
}

}  // namespace zarn::plist
