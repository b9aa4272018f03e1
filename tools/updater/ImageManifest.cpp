// Reading, writing and checking against the updater's image manifest.
#include "tools/updater/ImageManifest.h"

namespace {

// A listed name has to stay a single file in its folder, so path separators and the two directory
// names are refused. A NUL is refused because a C string path would end there.
bool PlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

// All or nothing: the first bad entry ends the reading and no partial manifest is returned. `why`
// may be null, and is left untouched on success.
std::optional<ImageManifest> ImageManifest::FromDict(const zarn::kit::Dict& dict, uint64_t maxSize, std::string* why) {
    ImageManifest m;
    for (const auto& entry : dict) {
        // Not a structured binding: the fuzz build's clang cannot capture one in the lambda below.
        const std::string& name = entry.first;
        const auto& value = entry.second;
        // Puts the entry's name before the reason, as in "a/b": not a plain file name. The empty
        // optional it returns becomes the function's own result.
        const auto fail = [&](const std::string& what) {
            if (why) *why = "\"" + name + "\": " + what;
            return std::nullopt;
        };
        if (!PlainFileName(name)) return fail("not a plain file name");
        if (!value.isDict()) return fail("not a dictionary");
        const zarn::kit::Value* size = value.asDict().find("Size");
        const zarn::kit::Value* digest = value.asDict().find("SHA256");
        // Integers only: a real number or a text of digits is not a size.
        const bool integer = size && (size->kind() == zarn::kit::Value::Kind::Int ||
                                      size->kind() == zarn::kit::Value::Kind::UInt);
        // The sign is tested before the cast, since a negative size would turn into a huge
        // unsigned one. With a `maxSize` of 16384, 16384 passes while 0 and 16385 fail.
        if (!integer || size->integerValue() <= 0 || uint64_t(size->integerValue()) > maxSize)
            return fail("no usable \"Size\"");
        const auto parsed = digest && digest->isString() ? zarn::Sha256::parseHex(digest->asString()) : std::nullopt;
        if (!parsed) return fail("no usable \"SHA256\"");
        m.images[name] = Entry{uint64_t(size->integerValue()), *parsed};
    }
    // An empty manifest counts as an error here, as every later check against it could only give
    // NotListed.
    if (m.images.empty()) {
        if (why) *why = "no image listed";
        return std::nullopt;
    }
    return m;
}

// Writes the same keys and types that FromDict() reads, with the size as an integer and the digest
// as hexadecimal text.
zarn::kit::Dict ImageManifest::ToDict() const {
    zarn::kit::Dict out;
    for (const auto& [name, e] : images)
        out.set(name, zarn::kit::Dict{{"Size", zarn::kit::Value(static_cast<long long>(e.size))},
                                      {"SHA256", zarn::kit::Value(zarn::Sha256::hex(e.sha256))}});
    return out;
}

// Uses the same hash as Compare(), so an entry made from some bytes matches those bytes again.
ImageManifest::Entry ImageManifest::EntryFor(const void* bytes, size_t size) {
    return Entry{uint64_t(size), zarn::Sha256::of(bytes, size)};
}

// The pointer leads into `images` and is good only while that entry and the manifest exist.
const ImageManifest::Entry* ImageManifest::find(const std::string& fileName) const {
    const auto it = images.find(fileName);
    return it == images.end() ? nullptr : &it->second;
}

// The size goes first: it spares the hashing when lengths differ and lets the message give both
// byte counts.
ImageManifest::Check ImageManifest::Compare(const Entry& expected, const void* bytes, size_t size) {
    if (uint64_t(size) != expected.size) return Check::WrongSize;
    return zarn::Sha256::of(bytes, size) == expected.sha256 ? Check::Ok : Check::WrongDigest;
}

ImageManifest::Check ImageManifest::check(const std::string& fileName, const void* bytes, size_t size) const {
    const Entry* e = find(fileName);
    return e ? Compare(*e, bytes, size) : Check::NotListed;
}

// `expected` and `size` matter only for WrongSize; a null `expected` is then shown as 0 bytes.
std::string ImageManifest::Describe(Check result, const Entry* expected, size_t size) {
    switch (result) {
    case Check::Ok:
        return "it matches the manifest";
    case Check::NotListed:
        return "the manifest does not list it";
    case Check::WrongSize:
        return std::to_string(size) + " bytes where the manifest lists " +
               std::to_string(expected ? expected->size : 0);
    case Check::WrongDigest:
        return "its SHA-256 is not the one the manifest lists";
    }
    // Reached only by a value outside the enumeration.
    return {};
}
