// Build step: the firmware images the updater carries for the simulated unit, made to match the
// versions list. The unit takes a firmware image's first three bytes as its firmware version and
// an FPGA image's first byte as its FPGA version; resource data has no version. The manifest
// "UpdateImageManifest.plist" beside them records each image's size and SHA-256, from the bytes
// written, so that the updater can tell a damaged image from the one the build made.
// Usage: MakeUpdaterImages <UpdateVersionsList.plist> <output folder>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/PlistFile.h"
#include "tools/updater/ImageManifest.h"
#include "tools/updater/UpdateVersions.h"

namespace {

std::vector<uint8_t> Pattern(size_t size, uint8_t seed, const std::vector<uint8_t>& head) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = 0x9E3779B9u ^ seed;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = uint8_t(x >> 24);
    }
    for (size_t i = 0; i < head.size() && i < size; ++i) bytes[i] = head[i];
    return bytes;
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out.flush()) return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: MakeUpdaterImages <UpdateVersionsList.plist> <output folder>\n");
        return 2;
    }
    const auto dict = zarn::kit::PlistFile::readDict(argv[1]);
    std::string why = "unreadable";
    const auto list = dict ? UpdateVersions::FromDict(*dict, &why) : std::nullopt;
    if (!list) {
        std::fprintf(stderr, "%s: %s\n", argv[1], why.c_str());
        return 1;
    }
    const std::string dir = argv[2];
    const std::pair<std::string, std::vector<uint8_t>> images[] = {
        {list->xmosFile + ".bin", Pattern(16 * 1024, 1, {list->xmos[0], list->xmos[1], list->xmos[2]})},
        {list->resourceDataFile + ".bin", Pattern(32 * 1024, 2, {})},
        {list->fpgaFile + ".bin", Pattern(8 * 1024, 3, {list->fpga})},
    };
    ImageManifest manifest;
    for (const auto& [name, bytes] : images) {
        if (!Write(dir + "/" + name, bytes)) {
            std::fprintf(stderr, "cannot write the images into %s\n", dir.c_str());
            return 1;
        }
        manifest.images[name] = ImageManifest::EntryFor(bytes.data(), bytes.size());
    }
    // Last, so that a manifest is never older than the images it lists.
    std::string error;
    if (!zarn::kit::PlistFile::writeAtomic(dir + "/" + ImageManifest::kResourceName + ".plist", manifest.ToDict(),
                                           &error)) {
        std::fprintf(stderr, "cannot write the image manifest into %s: %s\n", dir.c_str(), error.c_str());
        return 1;
    }
    return 0;
}
