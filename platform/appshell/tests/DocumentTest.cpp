#include "platform/appshell/Document.h"

#include "platform/foundation/ManualTimers.h"
#include "platform/foundation/PlistFile.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace zarn::kit {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// A package of flat text files, one per entry.
class TestDocument : public Document {
public:
    Files files;
    bool failMidWrite = false;

    std::shared_ptr<FileWrapper> fileWrapperOfType(const std::string&, std::string*) override {
        auto w = FileWrapper::directory();
        for (const auto& [name, text] : files) EXPECT_TRUE(w->addFileWrapper(name, FileWrapper::regularFile(text)));
        return w;
    }
    bool readFromFileWrapper(const FileWrapper& w, const std::string&, std::string* error) override {
        if (!w.isDirectory()) {
            if (error) *error = "not a package";
            return false;
        }
        files.clear();
        for (const auto& [name, child] : w.fileWrappers()) files[name] = child->regularFileContents();
        return true;
    }

protected:
    bool writeContents(const FileWrapper& w, const std::string& path, std::string* error) override {
        if (!failMidWrite) return Document::writeContents(w, path, error);
        fs::create_directory(path);
        std::ofstream(path + "/half") << "partial";
        if (error) *error = std::strerror(ENOSPC);
        return false;
    }
};

class DocumentTest : public ::testing::Test {
protected:
    DocumentTest() {
        char t[] = "/tmp/kdoXXXXXX";
        dir = ::mkdtemp(t);
    }
    ~DocumentTest() override { fs::remove_all(dir); }

    // What is on disk under `path`, as relative name -> contents ("/" for a folder).
    static Files tree(const std::string& path) {
        Files out;
        for (const auto& e : fs::recursive_directory_iterator(path)) {
            const std::string rel = fs::relative(e.path(), path).string();
            if (e.is_directory()) {
                out[rel] = "/";
            } else {
                std::ifstream in(e.path());
                std::stringstream s;
                s << in.rdbuf();
                out[rel] = s.str();
            }
        }
        return out;
    }

    std::string dir;
};

TEST_F(DocumentTest, FileWrappersWriteAndReadFolderTreesAndCopyDeeply) {
    auto inner = FileWrapper::directory({{"b.txt", FileWrapper::regularFile("bee")}, {"empty", FileWrapper::directory()}});
    auto top = FileWrapper::directory({{"a.txt", FileWrapper::regularFile(std::string("a\0z", 3))}, {"inner", inner}});
    const std::string path = dir + "/Pkg.pkg";
    std::string error;
    ASSERT_TRUE(top->writeToURL(path, &error)) << error;
    EXPECT_EQ(tree(path), (Files{{"a.txt", std::string("a\0z", 3)}, {"inner", "/"}, {"inner/b.txt", "bee"}, {"inner/empty", "/"}}));

    const auto read = FileWrapper::readFromURL(path, &error);
    ASSERT_TRUE(read) << error;
    ASSERT_TRUE(read->isDirectory());
    EXPECT_EQ(read->fileWrappers().at("a.txt")->regularFileContents(), std::string("a\0z", 3));
    EXPECT_EQ(read->fileWrappers().at("inner")->fileWrappers().at("b.txt")->regularFileContents(), "bee");
    EXPECT_TRUE(read->fileWrappers().at("inner")->fileWrappers().at("empty")->fileWrappers().empty());

    auto copy = top->copy();
    ASSERT_TRUE(copy->fileWrappers().at("inner")->addFileWrapper("c.txt", FileWrapper::regularFile("sea")));
    EXPECT_EQ(inner->fileWrappers().count("c.txt"), 0u);  // the original is untouched

    // Not a second time over itself, and not into a missing folder: the reason is given.
    EXPECT_FALSE(top->writeToURL(path, &error));
    EXPECT_NE(error.find(std::strerror(EEXIST)), std::string::npos) << error;
    EXPECT_FALSE(FileWrapper::readFromURL(dir + "/none", &error));
    EXPECT_NE(error.find(dir + "/none"), std::string::npos) << error;

    for (const char* bad : {"", ".", "..", "a/b", "/"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(FileWrapper::isValidName(bad));
        EXPECT_FALSE(top->addFileWrapper(bad, FileWrapper::regularFile("x")));
    }
    EXPECT_FALSE(FileWrapper::regularFile("x")->addFileWrapper("y", FileWrapper::regularFile("z")));
}

TEST_F(DocumentTest, SaveSaveAsSaveToAndRevertOfAPackage) {
    TestDocument doc;
    doc.files = {{"one", "1"}, {"two", "2"}};
    doc.updateChangeCount(ChangeKind::Done);
    const std::string a = dir + "/A.pkg";
    std::string error;
    ASSERT_TRUE(doc.saveToURL(a, "package", SaveOperation::SaveAs, &error)) << error;
    EXPECT_EQ(doc.fileURL(), a);
    EXPECT_EQ(doc.displayName(), "A");
    EXPECT_FALSE(doc.isDocumentEdited());
    EXPECT_EQ(tree(a), (Files{{"one", "1"}, {"two", "2"}}));

    // A save replaces the whole package: a file the document no longer has is gone.
    doc.files = {{"one", "uno"}};
    doc.updateChangeCount(ChangeKind::Done);
    ASSERT_TRUE(doc.saveToURL(a, "package", SaveOperation::Save, &error)) << error;
    EXPECT_EQ(tree(a), (Files{{"one", "uno"}}));
    EXPECT_EQ(tree(dir), (Files{{"A.pkg", "/"}, {"A.pkg/one", "uno"}}));  // nothing temporary left

    // SaveTo writes a copy and leaves the document where and as it was.
    doc.files["two"] = "dos";
    doc.updateChangeCount(ChangeKind::Done);
    ASSERT_TRUE(doc.saveToURL(dir + "/Copy.pkg", "package", SaveOperation::SaveTo, &error)) << error;
    EXPECT_EQ(tree(dir + "/Copy.pkg"), (Files{{"one", "uno"}, {"two", "dos"}}));
    EXPECT_EQ(doc.fileURL(), a);
    EXPECT_TRUE(doc.isDocumentEdited());

    // Revert reads the saved package back.
    ASSERT_TRUE(doc.revertToContentsOfURL(a, "package", &error)) << error;
    EXPECT_EQ(doc.files, (Files{{"one", "uno"}}));
    EXPECT_FALSE(doc.isDocumentEdited());
    EXPECT_FALSE(doc.revertToContentsOfURL(dir + "/Copy.pkg/one", "package", &error));  // a file is no package
    EXPECT_EQ(error, "not a package");
}

TEST_F(DocumentTest, AFailedSaveReportsAndLeavesTheOldPackageAndTheEditedDocument) {
    TestDocument doc;
    doc.files = {{"one", "1"}};
    const std::string a = dir + "/A.pkg";
    std::string error;
    ASSERT_TRUE(doc.saveToURL(a, "package", SaveOperation::SaveAs, &error)) << error;
    const Files saved = tree(dir);
    doc.files = {{"one", "changed"}};
    doc.updateChangeCount(ChangeKind::Done);

    // Save-as into a "folder" that is a file: ENOTDIR.
    std::ofstream(dir + "/blocker") << "file";
    EXPECT_FALSE(doc.saveToURL(dir + "/blocker/B.pkg", "package", SaveOperation::SaveAs, &error));
    EXPECT_NE(error.find(std::strerror(ENOTDIR)), std::string::npos) << error;
    EXPECT_EQ(doc.fileURL(), a);
    EXPECT_TRUE(doc.isDocumentEdited());
    fs::remove(dir + "/blocker");

    // The writer fails half way through a save in place.
    doc.failMidWrite = true;
    EXPECT_FALSE(doc.saveToURL(a, "package", SaveOperation::Save, &error));
    EXPECT_NE(error.find(std::strerror(ENOSPC)), std::string::npos) << error;
    EXPECT_TRUE(doc.isDocumentEdited());
    EXPECT_EQ(tree(dir), saved);  // the old package as it was, no temporary left

    // The name of a folder cannot be a document's file name.
    doc.failMidWrite = false;
    EXPECT_FALSE(doc.writeSafelyToURL(dir + "/", "package", SaveOperation::Save, &error));
    EXPECT_EQ(tree(dir), saved);
}

TEST_F(DocumentTest, UntitledNamesAndTheChangeCount) {
    DocumentController controller(nullptr);
    EXPECT_EQ(controller.nextUntitledName(), "Untitled");
    EXPECT_EQ(controller.nextUntitledName(), "Untitled 2");
    EXPECT_EQ(controller.nextUntitledName(), "Untitled 3");

    auto doc = std::make_shared<TestDocument>();
    doc->setUntitledName("Untitled 2");
    EXPECT_EQ(doc->displayName(), "Untitled 2");
    controller.addDocument(doc);
    controller.addDocument(doc);
    EXPECT_EQ(controller.documents().size(), 1u);
    EXPECT_EQ(controller.documentForURL(""), nullptr);  // untitled documents have no URL to find

    const struct {
        std::vector<ChangeKind> changes;
        bool edited;
    } cases[] = {
        {{}, false},
        {{ChangeKind::Done}, true},
        {{ChangeKind::Done, ChangeKind::Undone}, false},
        {{ChangeKind::Undone}, true},  // undone past the save: differs from the file again
        {{ChangeKind::Done, ChangeKind::Done, ChangeKind::Cleared}, false},
    };
    for (const auto& c : cases) {
        TestDocument d;
        for (ChangeKind k : c.changes) d.updateChangeCount(k);
        EXPECT_EQ(d.isDocumentEdited(), c.edited);
    }
    controller.removeDocument(doc);
    EXPECT_TRUE(controller.documents().empty());
}

TEST_F(DocumentTest, RecentURLsKeepTheTenLatestInTheDefaults) {
    FakeClock clock;
    ManualTimers loop{clock};
    const std::string prefs = dir + "/prefs.plist";
    UserDefaults defaults(prefs, &loop);
    DocumentController controller(&defaults);
    EXPECT_TRUE(controller.recentDocumentURLs().empty());
    for (int i = 1; i <= 12; ++i) controller.noteNewRecentDocumentURL("/d/" + std::to_string(i) + ".pkg");
    controller.noteNewRecentDocumentURL("/d/5.pkg");  // again: moves to the front, once
    controller.noteNewRecentDocumentURL("");
    const std::vector<std::string> expected = {"/d/5.pkg",  "/d/12.pkg", "/d/11.pkg", "/d/10.pkg", "/d/9.pkg",
                                               "/d/8.pkg",  "/d/7.pkg",  "/d/6.pkg",  "/d/4.pkg",  "/d/3.pkg"};
    EXPECT_EQ(controller.recentDocumentURLs(), expected);
    loop.runPending();
    const std::optional<Dict> file = PlistFile::readDict(prefs);
    ASSERT_TRUE(file);
    Value::Array stored;
    for (const std::string& u : expected) stored.emplace_back(u);
    EXPECT_EQ(*file, (Dict{{"ZarnRecentDocumentURLs", Value(stored)}}));

    // Whatever else a hand-edited file holds there is skipped.
    defaults.setObject("ZarnRecentDocumentURLs", Value(Value::Array{Value(3), Value("/x.pkg"), Value(""), Value("/x.pkg")}));
    EXPECT_EQ(controller.recentDocumentURLs(), (std::vector<std::string>{"/x.pkg"}));
    controller.clearRecentDocuments();
    EXPECT_TRUE(controller.recentDocumentURLs().empty());
}

}  // namespace
}  // namespace zarn::kit
