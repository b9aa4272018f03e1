// The updater's versions list: the versions the bundled images carry and the images' names.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

struct UpdateVersions {
    std::array<uint8_t, 3> xmos{};  // "xmos_version"
    uint8_t fpga = 0;               // "fpga_version"
    std::string xmosFile;           // "xmos_filename"
    std::string resourceDataFile;   // "resource_data_filename"
    std::string fpgaFile;           // "fpga_filename"

    // Three hexadecimal numbers of one byte each, one separating character between them ("1.3.0").
    static std::optional<std::array<uint8_t, 3>> ParseFirmwareVersion(std::string_view text);
    // One hexadecimal byte ("5", "0x1f").
    static std::optional<uint8_t> ParseFPGAVersion(std::string_view text);
    // All five keys, well formed; `why` says what is wrong otherwise.
    static std::optional<UpdateVersions> FromDict(const zarn::kit::Dict& list, std::string* why);
};
