/*
 * Tests documents, their controller, the file wrappers they are written through and the lock check
 * on files, using a new temporary folder for each test. TestDocument turns its map of names and
 * texts into a folder wrapper when saved and fills the map from one when read, so a test can
 * compare the map, the document's state and a listing of the disk. Tests on DocumentTest call
 * these objects directly, while those on DocumentFlowTest go through scripted panels and recorded
 * alerts. Opening and the write of the defaults are put off to a manual loop, which a test turns
 * with runPending().
 */
#include "platform/appshell/Document.h"

#include "platform/appshell/FilePanel.h"
#include "platform/foundation/ManualTimers.h"
#include "platform/foundation/PlistFile.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/Alerts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zarn::kit {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// A package of flat text files, one per entry.
class TestDocument : public Document {
public:
    Files files;
    // Turned on after a first good save, so that the failing save has an old package to preserve.
    bool failMidWrite = false;
    // Making and showing are counted apart, because opening a document that is already open must
    // show its windows again without making new ones.
    int windowsMade = 0, windowsShown = 0, closes = 0;

    void makeWindowControllers() override { ++windowsMade; }
    void showWindows() override { ++windowsShown; }
    // Only the counting is added; the base class still has to do the actual closing.
    void close() override {
        ++closes;
        Document::close();
    }
    // Given without a dot: the tests expect "First" to become "First.pkg".
    std::string fileNameExtension() const override { return "pkg"; }

    // Built anew from the map at each save, so a removed entry is missing from the wrapper as
    // well. A name that the wrapper refuses fails the test here and does not just vanish from the
    // package.
    std::shared_ptr<FileWrapper> fileWrapperOfType(const std::string&, std::string*) override {
        auto w = FileWrapper::directory();
        for (const auto& [name, text] : files) EXPECT_TRUE(w->addFileWrapper(name, FileWrapper::regularFile(text)));
        return w;
    }
    // The type check comes before the map is cleared, so refusing a plain file leaves the contents
    // as they were.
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
    // Acts like a disk that fills up: it leaves a folder with one partial file behind and reports
    // the text for ENOSPC. The tests then check that nothing of this remains and that the old
    // package is whole.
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
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // string literal.
        char t[] = "/tmp/kdoXXXXXX";
        dir = ::mkdtemp(t);
    }
    ~DocumentTest() override { fs::remove_all(dir); }

    // What is on disk under `path`, as relative name -> contents ("/" for a folder).
    static Files tree(const std::string& path) {
        // Names are relative to the given path, so the same file is "one" when the package is
        // listed and "A.pkg/one" when its parent is. Test files should not contain just "/", which
        // would look like a folder.
        Files out;
        for (const auto& e : fs::recursive_directory_iterator(path)) {
            const std::string rel = fs::relative(e.path(), path).string();
            if (e.is_directory()) {
                out[rel] = "/";
            } else {
                std::ifstream in(e.path());
                std::stringstream s;
                // Copies the whole stream unchanged, so zero bytes and line ends show up in the
                // comparison.
                s << in.rdbuf();
                out[rel] = s.str();
            }
        }
        return out;
    }

    std::string dir;
};

// Keeps the alerts the documents show.
class AlertRecorder : public alerts::AlertPresenter {
public:
    std::vector<alerts::Alert> alerts;
    // Answers at once with the default response, so code that shows an alert does not block the
    // test. The alert is copied, and its texts can be checked later.
    CFOptionFlags present(const alerts::Alert& alert) override {
        alerts.push_back(alert);
        return kCFUserNotificationDefaultResponse;
    }
};

// A controller making TestDocuments, with scripted panels, recorded alerts and a manual loop.
class DocumentFlowTest : public DocumentTest {
protected:
    // Members are built in the order of their declaration, not of this list: the loop needs the
    // clock, the defaults need the loop, and the controller needs both. Keep that order when
    // adding one. The folder comes from the base class and is ready before them.
    DocumentFlowTest() : loop(clock), defaults(dir + "/prefs.plist", &loop), controller(&defaults, &loop) {
        controller.setDefaultType("package");
        controller.setDocumentFactory([](const std::string& type) -> std::shared_ptr<Document> {
            // A null document is how the factory says that it does not know a type. The test with
            // the type "other" depends on it.
            if (type != "package") return nullptr;
            return std::make_shared<TestDocument>();
        });
        // The panels and the recorder are set by their own initializers, which have run before
        // this body starts.
        FilePanelPresenter::setShared(panels);
        alerts::SetPresenter(recorder);
    }
    ~DocumentFlowTest() override {
        // Both presenters are shared by the whole process, so they are taken back before the next
        // test can meet the ones of this fixture.
        FilePanelPresenter::setShared(nullptr);
        alerts::SetPresenter(nullptr);
    }

    FakeClock clock;
    ManualTimers loop;
    UserDefaults defaults;
    DocumentController controller;
    std::shared_ptr<ScriptedFilePanel> panels = std::make_shared<ScriptedFilePanel>();
    std::shared_ptr<AlertRecorder> recorder = std::make_shared<AlertRecorder>();
};

TEST_F(DocumentTest, FileWrappersWriteAndReadFolderTreesAndCopyDeeply) {
    auto inner = FileWrapper::directory({{"b.txt", FileWrapper::regularFile("bee")}, {"empty", FileWrapper::directory()}});
    // The length is given because the text has a zero byte in the middle; built from the bare
    // literal, the string would end after "a".
    auto top = FileWrapper::directory({{"a.txt", FileWrapper::regularFile(std::string("a\0z", 3))}, {"inner", inner}});
    const std::string path = dir + "/Pkg.pkg";
    std::string error;
    ASSERT_TRUE(top->writeToURL(path, &error)) << error;
    // The empty folder has to be there as an entry of its own, since no file inside it would show
    // that it was written.
    EXPECT_EQ(tree(path), (Files{{"a.txt", std::string("a\0z", 3)}, {"inner", "/"}, {"inner/b.txt", "bee"}, {"inner/empty", "/"}}));

    const auto read = FileWrapper::readFromURL(path, &error);
    ASSERT_TRUE(read) << error;
    ASSERT_TRUE(read->isDirectory());
    EXPECT_EQ(read->fileWrappers().at("a.txt")->regularFileContents(), std::string("a\0z", 3));
    EXPECT_EQ(read->fileWrappers().at("inner")->fileWrappers().at("b.txt")->regularFileContents(), "bee");
    EXPECT_TRUE(read->fileWrappers().at("inner")->fileWrappers().at("empty")->fileWrappers().empty());

    auto copy = top->copy();
    // The addition goes two levels down, into the copy's inner folder. A copy that shared its
    // children would show c.txt in the original as well.
    ASSERT_TRUE(copy->fileWrappers().at("inner")->addFileWrapper("c.txt", FileWrapper::regularFile("sea")));
    EXPECT_EQ(inner->fileWrappers().count("c.txt"), 0u);  // the original is untouched

    // Not a second time over itself, and not into a missing folder: the reason is given.
    EXPECT_FALSE(top->writeToURL(path, &error));
    // The system's own text for the error is looked for, so the caller learns the cause and not
    // just that the write failed.
    EXPECT_NE(error.find(std::strerror(EEXIST)), std::string::npos) << error;
    EXPECT_FALSE(FileWrapper::readFromURL(dir + "/none", &error));
    EXPECT_NE(error.find(dir + "/none"), std::string::npos) << error;

    // None of these can name a single entry of a folder: they are empty, stand for the folder
    // itself or its parent, or contain a separator.
    for (const char* bad : {"", ".", "..", "a/b", "/"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(FileWrapper::isValidName(bad));
        EXPECT_FALSE(top->addFileWrapper(bad, FileWrapper::regularFile("x")));
    }
    // Only a folder wrapper can have children, so a perfectly good name is refused here as well.
    EXPECT_FALSE(FileWrapper::regularFile("x")->addFileWrapper("y", FileWrapper::regularFile("z")));
}

TEST_F(DocumentTest, SaveSaveAsSaveToAndRevertOfAPackage) {
    TestDocument doc;
    doc.files = {{"one", "1"}, {"two", "2"}};
    // Marks the document as edited first, so that the check after the save shows the mark being
    // cleared.
    doc.updateChangeCount(ChangeKind::Done);
    const std::string a = dir + "/A.pkg";
    std::string error;
    ASSERT_TRUE(doc.saveToURL(a, "package", SaveOperation::SaveAs, &error)) << error;
    EXPECT_EQ(doc.fileURL(), a);
    // The name shown is the file's name without its extension: A.pkg gives "A".
    EXPECT_EQ(doc.displayName(), "A");
    EXPECT_FALSE(doc.isDocumentEdited());
    EXPECT_EQ(tree(a), (Files{{"one", "1"}, {"two", "2"}}));

    // A save replaces the whole package: a file the document no longer has is gone.
    doc.files = {{"one", "uno"}};
    doc.updateChangeCount(ChangeKind::Done);
    ASSERT_TRUE(doc.saveToURL(a, "package", SaveOperation::Save, &error)) << error;
    EXPECT_EQ(tree(a), (Files{{"one", "uno"}}));
    // Lists the parent folder as well, because a temporary package left next to the real one would
    // not show in the listing of A.pkg.
    EXPECT_EQ(tree(dir), (Files{{"A.pkg", "/"}, {"A.pkg/one", "uno"}}));  // nothing temporary left

    // SaveTo writes a copy and leaves the document where and as it was.
    doc.files["two"] = "dos";
    doc.updateChangeCount(ChangeKind::Done);
    ASSERT_TRUE(doc.saveToURL(dir + "/Copy.pkg", "package", SaveOperation::SaveTo, &error)) << error;
    EXPECT_EQ(tree(dir + "/Copy.pkg"), (Files{{"one", "uno"}, {"two", "dos"}}));
    // The document stays with A.pkg and stays edited, since the changes are still missing from its
    // own file.
    EXPECT_EQ(doc.fileURL(), a);
    EXPECT_TRUE(doc.isDocumentEdited());

    // Revert reads the saved package back.
    ASSERT_TRUE(doc.revertToContentsOfURL(a, "package", &error)) << error;
    // The entry "two" is gone again because A.pkg never received it; only the copy did.
    EXPECT_EQ(doc.files, (Files{{"one", "uno"}}));
    EXPECT_FALSE(doc.isDocumentEdited());
    EXPECT_FALSE(doc.revertToContentsOfURL(dir + "/Copy.pkg/one", "package", &error));  // a file is no package
    // The reason set by readFromFileWrapper comes through to the caller unchanged.
    EXPECT_EQ(error, "not a package");
}

TEST_F(DocumentTest, AFailedSaveReportsAndLeavesTheOldPackageAndTheEditedDocument) {
    TestDocument doc;
    doc.files = {{"one", "1"}};
    const std::string a = dir + "/A.pkg";
    std::string error;
    ASSERT_TRUE(doc.saveToURL(a, "package", SaveOperation::SaveAs, &error)) << error;
    // Taken of the whole folder before the edit, so one comparison later shows both a damaged
    // package and any leftover beside it.
    const Files saved = tree(dir);
    doc.files = {{"one", "changed"}};
    doc.updateChangeCount(ChangeKind::Done);

    // Save-as into a "folder" that is a file: ENOTDIR.
    std::ofstream(dir + "/blocker") << "file";
    // The parent of the target is a regular file, so the system reports ENOTDIR before anything of
    // the new package can exist.
    EXPECT_FALSE(doc.saveToURL(dir + "/blocker/B.pkg", "package", SaveOperation::SaveAs, &error));
    EXPECT_NE(error.find(std::strerror(ENOTDIR)), std::string::npos) << error;
    EXPECT_EQ(doc.fileURL(), a);
    EXPECT_TRUE(doc.isDocumentEdited());
    // Removed again so that the folder can be compared with the listing taken above.
    fs::remove(dir + "/blocker");

    // The writer fails half way through a save in place.
    doc.failMidWrite = true;
    EXPECT_FALSE(doc.saveToURL(a, "package", SaveOperation::Save, &error));
    EXPECT_NE(error.find(std::strerror(ENOSPC)), std::string::npos) << error;
    EXPECT_TRUE(doc.isDocumentEdited());
    EXPECT_EQ(tree(dir), saved);  // the old package as it was, no temporary left

    // The name of a folder cannot be a document's file name.
    doc.failMidWrite = false;
    // After the trailing slash there is no file name left, so the target would be the test's own
    // folder. The call must fail without touching what is in it.
    EXPECT_FALSE(doc.writeSafelyToURL(dir + "/", "package", SaveOperation::Save, &error));
    EXPECT_EQ(tree(dir), saved);
}

TEST_F(DocumentTest, UntitledNamesAndTheChangeCount) {
    // Works without defaults: giving out names and keeping the list of open documents do not need
    // them.
    DocumentController controller(nullptr);
    EXPECT_EQ(controller.nextUntitledName(), "Untitled");
    // The first name has no number, so counting becomes visible with 2.
    EXPECT_EQ(controller.nextUntitledName(), "Untitled 2");
    EXPECT_EQ(controller.nextUntitledName(), "Untitled 3");

    auto doc = std::make_shared<TestDocument>();
    doc->setUntitledName("Untitled 2");
    EXPECT_EQ(doc->displayName(), "Untitled 2");
    controller.addDocument(doc);
    controller.addDocument(doc);
    // Adding the same document twice keeps one entry, so a single removal at the end is enough to
    // empty the list.
    EXPECT_EQ(controller.documents().size(), 1u);
    EXPECT_EQ(controller.documentForURL(""), nullptr);  // untitled documents have no URL to find

    // The cases read as a signed count in which anything but zero means edited. Done then Undone
    // gives 0, Undone alone gives -1 and so counts as edited, and Cleared sets two Dones back to
    // 0.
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
    // Of the twelve, ten stay: 12 down to 3. Number 5 is then moved from its place to the front,
    // so the list still has ten entries and 3 is not pushed out.
    for (int i = 1; i <= 12; ++i) controller.noteNewRecentDocumentURL("/d/" + std::to_string(i) + ".pkg");
    controller.noteNewRecentDocumentURL("/d/5.pkg");  // again: moves to the front, once
    // An empty path is not noted: the expected list has neither an empty entry nor one fewer of
    // the others.
    controller.noteNewRecentDocumentURL("");
    const std::vector<std::string> expected = {"/d/5.pkg",  "/d/12.pkg", "/d/11.pkg", "/d/10.pkg", "/d/9.pkg",
                                               "/d/8.pkg",  "/d/7.pkg",  "/d/6.pkg",  "/d/4.pkg",  "/d/3.pkg"};
    EXPECT_EQ(controller.recentDocumentURLs(), expected);
    // The write to the file waits for the loop, so the loop has to turn before the file is read.
    loop.runPending();
    const std::optional<Dict> file = PlistFile::readDict(prefs);
    ASSERT_TRUE(file);
    Value::Array stored;
    for (const std::string& u : expected) stored.emplace_back(u);
    // The whole dictionary is compared, so the file may hold nothing besides this one key.
    EXPECT_EQ(*file, (Dict{{"ZarnRecentDocumentURLs", Value(stored)}}));

    // Whatever else a hand-edited file holds there is skipped.
    defaults.setObject("ZarnRecentDocumentURLs", Value(Value::Array{Value(3), Value("/x.pkg"), Value(""), Value("/x.pkg")}));
    EXPECT_EQ(controller.recentDocumentURLs(), (std::vector<std::string>{"/x.pkg"}));
    controller.clearRecentDocuments();
    EXPECT_TRUE(controller.recentDocumentURLs().empty());
}

TEST_F(DocumentFlowTest, NewSaveSaveAsAndRevertThroughThePanels) {
    // With true the document is displayed as well, so its windows are made and shown once each.
    // The null stands for a caller that does not want the reason of a failure.
    auto doc = std::dynamic_pointer_cast<TestDocument>(controller.openUntitledDocumentAndDisplay(true, nullptr));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->displayName(), "Untitled");
    EXPECT_EQ(doc->windowsMade, 1);
    EXPECT_EQ(doc->windowsShown, 1);
    EXPECT_EQ(doc->documentController(), &controller);

    // An untitled save asks for a place; the panel's answer gets the package extension.
    doc->files = {{"one", "1"}};
    // The answer is scripted before the call that asks, because the panel is answered within
    // saveDocument().
    panels->answerSave(dir + "/First");
    ASSERT_TRUE(doc->saveDocument());
    const std::string first = dir + "/First.pkg";
    EXPECT_EQ(doc->fileURL(), first);
    EXPECT_EQ(tree(first), (Files{{"one", "1"}}));
    ASSERT_EQ(panels->saveRequests().size(), 1u);
    EXPECT_EQ(panels->saveRequests()[0].nameFieldValue, "Untitled");
    EXPECT_EQ(panels->saveRequests()[0].requiredExtension, "pkg");

    // Save of a saved document writes in place without a panel.
    doc->files = {{"one", "1"}, {"two", "2"}};
    doc->updateChangeCount(ChangeKind::Done);
    ASSERT_TRUE(doc->saveDocument());
    EXPECT_FALSE(doc->isDocumentEdited());
    // The count has not moved, so no panel was asked for the second save.
    EXPECT_EQ(panels->saveRequests().size(), 1u);
    EXPECT_EQ(tree(first), (Files{{"one", "1"}, {"two", "2"}}));

    // Save As moves the document; both packages go to the recent list, newest first.
    panels->answerSave(dir + "/Second.pkg");
    ASSERT_TRUE(doc->saveDocumentAs());
    const std::string second = dir + "/Second.pkg";
    EXPECT_EQ(doc->fileURL(), second);
    // The panel starts from where the document is now: its name without the extension and the
    // folder it lies in.
    EXPECT_EQ(panels->saveRequests().back().nameFieldValue, "First");
    EXPECT_EQ(panels->saveRequests().back().directory, dir);
    EXPECT_EQ(controller.recentDocumentURLs(), (std::vector<std::string>{second, first}));

    // Revert drops the edits.
    doc->files = {{"edited", "x"}};
    doc->updateChangeCount(ChangeKind::Done);
    ASSERT_TRUE(doc->revertDocumentToSaved());
    // Read back from Second.pkg, which received these two entries when the document was saved
    // there.
    EXPECT_EQ(doc->files, (Files{{"one", "1"}, {"two", "2"}}));
    EXPECT_FALSE(doc->isDocumentEdited());

    // A cancelled panel saves nothing and shows nothing.
    panels->cancelSave();
    // A cancelled save returns false just as a failed one does. The empty list of alerts is what
    // tells the two apart.
    EXPECT_FALSE(doc->saveDocumentAs());
    EXPECT_EQ(doc->fileURL(), second);
    EXPECT_TRUE(recorder->alerts.empty());

    // Without any panel the save is cancelled, not lost in a hang.
    FilePanelPresenter::setShared(nullptr);
    EXPECT_FALSE(doc->saveDocumentAs());
}

TEST_F(DocumentFlowTest, AFailedSaveShowsAnAlertAndKeepsTheEditsAndTheOldPackage) {
    auto doc = std::dynamic_pointer_cast<TestDocument>(controller.openUntitledDocumentAndDisplay(false, nullptr));
    ASSERT_TRUE(doc);
    doc->files = {{"one", "1"}};
    panels->answerSave(dir + "/A.pkg");
    ASSERT_TRUE(doc->saveDocument());
    doc->files = {{"one", "changed"}};
    doc->updateChangeCount(ChangeKind::Done);
    std::ofstream(dir + "/blocker") << "file";
    // Taken with the blocker in place, so the comparison at the end expects to find that file too.
    const Files before = tree(dir);

    // Save As into a "folder" that is a file.
    panels->answerSave(dir + "/blocker/B.pkg");
    EXPECT_FALSE(doc->saveDocumentAs());
    ASSERT_EQ(recorder->alerts.size(), 1u);
    // The first name is the document as it is now, the second the file it was to become. A failed
    // save in place, further down, has no second name.
    EXPECT_EQ(recorder->alerts[0].header, "The document \"A\" could not be saved as \"B.pkg\".");
    EXPECT_NE(recorder->alerts[0].message.find(std::strerror(ENOTDIR)), std::string::npos) << recorder->alerts[0].message;

    // The writer fails during a save in place.
    doc->failMidWrite = true;
    EXPECT_FALSE(doc->saveDocument());
    ASSERT_EQ(recorder->alerts.size(), 2u);
    EXPECT_EQ(recorder->alerts[1].header, "The document \"A\" could not be saved.");
    EXPECT_NE(recorder->alerts[1].message.find(std::strerror(ENOSPC)), std::string::npos);

    EXPECT_TRUE(doc->isDocumentEdited());
    EXPECT_EQ(doc->fileURL(), dir + "/A.pkg");
    EXPECT_EQ(doc->files, (Files{{"one", "changed"}}));
    // Turning the loop may put the preferences file into the same folder, which is why both
    // listings leave such names out before they are compared.
    loop.runPending();  // the defaults' write
    auto packages = [this] {  // what is there less the defaults' files
        Files t = tree(dir);
        // rfind with position 0 can match only at the start, so this tests for a prefix:
        // "prefs.plist" is dropped and "A.pkg/one" stays.
        std::erase_if(t, [](const auto& e) { return e.first.rfind("prefs", 0) == 0; });
        return t;
    };
    Files expected = before;
    std::erase_if(expected, [](const auto& e) { return e.first.rfind("prefs", 0) == 0; });
    EXPECT_EQ(packages(), expected);
    // Only the first save reached its target, so the place that the failed Save As was given must
    // not be in the list.
    EXPECT_EQ(controller.recentDocumentURLs(), (std::vector<std::string>{dir + "/A.pkg"}));
}

TEST_F(DocumentFlowTest, OpeningCompletesOnTheNextTurnAndFindsTheOpenDocument) {
    const std::string a = dir + "/A.pkg";
    fs::create_directory(a);
    std::ofstream(a + "/one") << "uno";

    struct Result {
        std::shared_ptr<Document> doc;
        bool alreadyOpen = false;
        std::string error;
    };
    std::vector<Result> results;
    // Each call adds one result, in the order of completion, so a later check can go by index. The
    // error text is copied because the reference may not last beyond the call.
    auto record = [&results](std::shared_ptr<Document> d, bool already, const std::string& e) {
        results.push_back({std::move(d), already, e});
    };

    controller.openDocument(a, true, record);
    EXPECT_TRUE(results.empty());  // not before the next turn
    loop.runPending();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].doc);
    EXPECT_FALSE(results[0].alreadyOpen);
    auto doc = std::dynamic_pointer_cast<TestDocument>(results[0].doc);
    EXPECT_EQ(doc->files, (Files{{"one", "uno"}}));
    EXPECT_EQ(doc->windowsMade, 1);
    EXPECT_EQ(doc->windowsShown, 1);
    EXPECT_EQ(controller.recentDocumentURLs(), (std::vector<std::string>{a}));

    // Again, spelled differently: the same document, brought forward, not read again.
    doc->updateChangeCount(ChangeKind::Done);
    controller.openDocument(a + "/", true, record);
    // Opened without display, so of these two requests only the first shows the windows: the count
    // goes from 1 to 2 and not to 3.
    controller.openDocument(dir + "/./A.pkg", false, record);
    loop.runPending();
    ASSERT_EQ(results.size(), 3u);
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(results[i].doc, doc);
        EXPECT_TRUE(results[i].alreadyOpen);
    }
    EXPECT_EQ(doc->windowsShown, 2);
    EXPECT_EQ(doc->windowsMade, 1);
    EXPECT_TRUE(doc->isDocumentEdited());
    EXPECT_EQ(controller.documents().size(), 1u);

    // What cannot be read completes with a reason and adds nothing.
    std::ofstream(dir + "/plain") << "not a package";
    controller.openDocument(dir + "/plain", true, record);
    controller.openDocument(dir + "/missing.pkg", true, record);
    // Both requests complete in this one turn, in the order they were made: index 3 is the plain
    // file and index 4 the missing one.
    loop.runPending();
    ASSERT_EQ(results.size(), 5u);
    EXPECT_FALSE(results[3].doc);
    EXPECT_EQ(results[3].error, "not a package");
    EXPECT_FALSE(results[4].doc);
    // The wording for a missing file is left open here; there just has to be a reason.
    EXPECT_FALSE(results[4].error.empty());
    EXPECT_EQ(controller.documents().size(), 1u);

    // The Open action: the panel, then an alert for what failed.
    panels->answerOpen({dir + "/plain"});
    controller.openDocumentFromPanel();
    // Packages are folders, so a panel that offered files only could not open them.
    EXPECT_TRUE(panels->openRequests().back().canChooseDirectories);
    // The panel's answer is opened like any other path, on the next turn, so the alert cannot be
    // there before it.
    loop.runPending();
    ASSERT_EQ(recorder->alerts.size(), 1u);
    EXPECT_EQ(recorder->alerts[0].header, "The document \"plain\" could not be opened.");
    EXPECT_EQ(recorder->alerts[0].message, "not a package");
}

TEST_F(DocumentFlowTest, CloseAllDropsEditedDocumentsWithoutAsking) {
    auto one = std::dynamic_pointer_cast<TestDocument>(controller.openUntitledDocumentAndDisplay(true, nullptr));
    auto two = std::dynamic_pointer_cast<TestDocument>(controller.openUntitledDocumentAndDisplay(true, nullptr));
    ASSERT_TRUE(one && two);
    EXPECT_EQ(two->displayName(), "Untitled 2");
    one->updateChangeCount(ChangeKind::Done);
    // Once the test gives up its own pointer, only the controller's side should hold this
    // document. The weak pointer then shows whether closing really let go of it.
    std::weak_ptr<Document> gone = one;
    one.reset();
    controller.closeAllDocuments();
    EXPECT_TRUE(controller.documents().empty());
    EXPECT_TRUE(gone.expired());
    // This document is still held by the test, so it can be asked afterwards whether it was closed
    // and cut off from the controller.
    EXPECT_EQ(two->closes, 1);
    EXPECT_EQ(two->documentController(), nullptr);
    EXPECT_TRUE(recorder->alerts.empty());
    EXPECT_TRUE(panels->saveRequests().empty());

    // A type without a document class makes nothing.
    controller.setDefaultType("other");
    // The error is set although the factory itself gives only a null document, so the message
    // comes from the controller.
    std::string error;
    EXPECT_FALSE(controller.openUntitledDocumentAndDisplay(true, &error));
    EXPECT_EQ(error, "No document of type \"other\" can be made");
}

TEST_F(DocumentTest, LockedItemsAreImmutableOrUnwritable) {
    const std::string file = dir + "/file", package = dir + "/P.pkg";
    std::ofstream(file) << "x";
    fs::create_directory(package);
    EXPECT_FALSE(isFileLocked(file));
    EXPECT_FALSE(isFileLocked(package));
    // A missing file and an empty path count as not locked, so this check cannot be used to find
    // out whether something exists.
    EXPECT_FALSE(isFileLocked(dir + "/missing"));
    EXPECT_FALSE(isFileLocked(""));

    // The immutable attribute, where the file system and our rights allow setting it.
    const int fd = ::open(package.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int flags = 0;
    // Not every file system has these attributes. The descriptor is closed by hand first, because
    // GTEST_SKIP leaves the function at once.
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        ::close(fd);
        GTEST_SKIP() << "no file attributes on this file system";
    }
    // Adds the one bit to those already set and keeps the old value in flags, so that exactly that
    // value can be put back.
    int locked = flags | FS_IMMUTABLE_FL;
    // Setting this bit needs a privilege that ordinary users lack, so for them the rest of the
    // test is skipped.
    if (::ioctl(fd, FS_IOC_SETFLAGS, &locked) != 0) {
        ::close(fd);
        GTEST_SKIP() << "cannot set the immutable attribute here";
    }
    // The answer is kept for later, because the attribute has to go first: nothing in an immutable
    // folder can be removed, nor the folder itself, so the fixture's cleanup would fail.
    const bool seen = isFileLocked(package);
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);  // before any check can end the test
    ::close(fd);
    EXPECT_TRUE(seen);
    // The same folder is free again once the old flags are back, so the answer follows the
    // attribute and is not remembered.
    EXPECT_FALSE(isFileLocked(package));
}

}  // namespace
}  // namespace zarn::kit
