// The manifest of the images the updater carries: each image file's size and SHA-256, recorded by
// the build that made the images. An image is sent to a unit only when its bytes match.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/base/Sha256.h"
#include "platform/foundation/Value.h"
#include "tools/updater/DFUClass.h"

struct ImageManifest {
    // The resource "UpdateImageManifest.plist": a dictionary from image file name ("TetrelFPGA.bin")
    // to a dictionary of "Size" (integer, bytes) and "SHA256" (64 hexadecimal digits).
    static constexpr const char* kResourceName = "UpdateImageManifest";

    using Entry = DFUClass::ExpectedImage;
    enum class Check { Ok, NotListed, WrongSize, WrongDigest };

    std::map<std::string, Entry> images;

    // Every entry well formed (a plain file name, a size from 1 to `maxSize`, a digest); `why` says
    // what is wrong otherwise.
    static std::optional<ImageManifest> FromDict(const zarn::kit::Dict& dict, uint64_t maxSize, std::string* why);
    zarn::kit::Dict ToDict() const;

    static Entry EntryFor(const void* bytes, size_t size);
    const Entry* find(const std::string& fileName) const;
    // Whether these bytes are the image listed under `fileName`.
    Check check(const std::string& fileName, const void* bytes, size_t size) const;
    static Check Compare(const Entry& expected, const void* bytes, size_t size);
    // What a failed check means, for a message ("8192 bytes where the manifest lists 16384").
    static std::string Describe(Check result, const Entry* expected, size_t size);
};
