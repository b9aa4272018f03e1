/*
 * Checks how a program's resource folder is chosen, using a throwaway directory tree and the
 * process environment. The first test adds to its tree between checks, so their order matters: the
 * same program path gives another answer once a folder appears beside it. The second test changes
 * ZARN_BUNDLE for the whole process and puts it back at the end.
 */
#include "platform/base/ResourceFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zarn::resources {
namespace {

namespace fs = std::filesystem;

TEST(ResourceFolderTest, BesideTheProgramInABuildTreeElseWhereTheInstallPutsIt) {
    char t[] = "/tmp/resfolderXXXXXX";
    ASSERT_NE(::mkdtemp(t), nullptr);
    const std::string root = t;
    fs::create_directories(root + "/usr/bin");
    fs::create_directories(root + "/usr/share/zarn/com.zarn.consolia");
    // Installed: the programs' folder holds no resources.
    EXPECT_EQ(FolderOf(root + "/usr/bin/consolia"), root + "/usr/share/zarn/com.zarn.consolia/");
    // This share folder was not created: the installed path is worked out from the name without
    // looking for it.
    EXPECT_EQ(FolderOf(root + "/usr/bin/flashpad"), root + "/usr/share/zarn/com.zarn.flashpad/");
    // A build tree: the folder beside the program wins.
    fs::create_directories(root + "/usr/bin/consolia.resources");
    EXPECT_EQ(FolderOf(root + "/usr/bin/consolia"), root + "/usr/bin/consolia.resources/");
    // A file of that name is not a folder.
    std::ofstream(root + "/usr/bin/flashpad.resources") << "x";
    // The stat succeeds here, but the directory test fails, so the installed path is used.
    EXPECT_EQ(FolderOf(root + "/usr/bin/flashpad"), root + "/usr/share/zarn/com.zarn.flashpad/");
    fs::remove_all(root);
}

TEST(ResourceFolderTest, TheEnvironmentNamesTheRunningProgramsFolder) {
    const char* saved = std::getenv("ZARN_BUNDLE");
    // Copied, because the setenv calls below may invalidate the pointer that getenv gave.
    const std::string savedValue = saved ? saved : "";
    ::setenv("ZARN_BUNDLE", "/somewhere/res", 1);
    // The value has no final slash; OwnFolder adds it.
    EXPECT_EQ(OwnFolder(), std::optional<std::string>("/somewhere/res/"));
    ::setenv("ZARN_BUNDLE", "", 1);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // An empty variable counts as unset, so the answer comes from the program's own path.
    EXPECT_EQ(OwnFolder(), std::optional<std::string>(FolderOf(self)));
    // Unset and empty are told apart by the pointer, since savedValue is empty in both cases.
    if (saved)
        ::setenv("ZARN_BUNDLE", savedValue.c_str(), 1);
    else
        ::unsetenv("ZARN_BUNDLE");
}

}  // namespace
}  // namespace zarn::resources
