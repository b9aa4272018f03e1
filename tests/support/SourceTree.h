// Walking the checked-out source tree in tests that read the code itself.
#pragma once

#include <filesystem>
#include <string>

namespace zarn::test {

// Build folders and hidden ones (the VCS's, editors') are not the project's source.
inline bool skippedFolder(const std::filesystem::path& rel) {
    const std::string first = rel.begin()->string();
    if (first == "build" || first.rfind("build-", 0) == 0) return true;
    for (const auto& part : rel)
        if (!part.empty() && part.string().front() == '.') return true;
    return false;
}

// Calls each(relativePath, path) for every regular file below root outside the skipped folders.
template <class Each>
void forEachTreeFile(const std::filesystem::path& root, Each each) {
    namespace fs = std::filesystem;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = fs::relative(it->path(), root);
        if (it->is_directory()) {
            if (skippedFolder(rel)) it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && !skippedFolder(rel)) each(rel, it->path());
    }
}

}  // namespace zarn::test
