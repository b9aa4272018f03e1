/*
 * Turns setup packages into documents and back, and hands one shared main window from document to
 * document. A save picks the starting content of the package, lets the base class write it, then
 * sets a key on the devices so that they add their own files. An open reads the package first,
 * recalls it through the main window when another setup is open, and swaps the documents after the
 * units have accepted it. Documents and their controller refer to the root device weakly, so a
 * rebuilt model has to be handed to them again. The recall dialog at the end runs modally through
 * a replaceable runner.
 */
#include "App/shell/OVDocument.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "App/Model/OVUtilities.h"
#include "App/controls/OVFlippedView.h"
#include "App/shell/OVApplicationDelegate.h"
#include "App/shell/OVBrevantFullViewWindow.h"
#include "App/shell/OVSetupRecall.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appshell/Alert.h"
#include "platform/appshell/Application.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PlistFile.h"
#include "platform/foundation/UserDefaults.h"

using namespace zarn::kit;
using ovsetup::objectKey;
using ovsetup::stringKey;

// ---- OVDocument -----------------------------------------------------------------------------------

std::string OVDocument::displayName() const { return fileURL().empty() ? "consolia" : Document::displayName(); }

void OVDocument::makeWindowControllers() {
    if (auto* dc = dynamic_cast<OVDocumentController*>(documentController())) setRootDevice(dc->rootDevice());
    m_window = OVBrevantWindowFactory::mainWindow();
    m_window->setDocument(shared_from_this());
    // A setup the controller was asked to open once its window is attached.
    if (auto* dc = dynamic_cast<OVDocumentController*>(documentController()))
        if (auto pending = dc->pendingBrevantPreferenceRecallFileURL()) {
            // Cleared before the recall starts, so the request is used once even if the recall
            // leads back to this method.
            dc->setPendingBrevantPreferenceRecallFileURL(std::nullopt);
            m_window->recallBrevantPreferenceFile(*pending);
        }
}

void OVDocument::documentStateChanged() {
    // The window is shared and may already show another document; one that has lost it must not
    // change its title.
    if (m_window && m_window->document().get() == this) m_window->updateWindowTitle();
}

void OVDocument::showWindows() {
    if (m_window) m_window->showWindow();
}

void OVDocument::close() {
    if (auto* dc = dynamic_cast<OVDocumentController*>(documentController())) dc->documentClosing(*this);
    if (auto* d = OVApplicationDelegate::shared()) {
        // Keeps the first three items and drops the rest before the open-setup entries are built
        // again. Removing from the end keeps the remaining indexes valid: with six items, 5, 4 and
        // 3 go.
        auto& menu = *d->windowMenu();
        while (menu.numberOfItems() >= 4) menu.removeItemAtIndex(menu.numberOfItems() - 1);
        d->createOpenBrevantMenu();
    }
    // Dropping the window's reference and closing in the base class may release the last owners of
    // this document; the local one keeps it alive until the method returns.
    auto keep = shared_from_this();
    // Detaches the window if it still shows this document. The reset after it gives up this
    // document's share; the factory keeps the window for the next one.
    if (m_window && m_window->document().get() == this) m_window->setDocument(nullptr);
    m_window.reset();
    Document::close();
}

std::shared_ptr<FileWrapper> OVDocument::fileWrapperOfType(const std::string&, std::string*) {
    // Hands over the wrapper that writeSafelyToURL has staged; outside such a save the document
    // offers an empty folder.
    return m_pendingWrapper ? m_pendingWrapper : FileWrapper::directory();
}

bool OVDocument::readFromFileWrapper(const FileWrapper&, const std::string& type, std::string*) {
    // The content of a setup is applied by the recall, not read here.
    return type == kSetupType;
}

bool OVDocument::writeSafelyToURL(const std::string& url, const std::string& type, SaveOperation op,
                                  std::string* error) {
    if (isFileLocked(url)) return false;
    std::error_code ec;
    std::shared_ptr<FileWrapper> wrapper;
    std::string reason;
    // Chooses what the new package starts from, so that files already in a package are carried
    // along. Saving Live.zsetup as Tour.zsetup starts from the content of Live.zsetup, even if
    // Tour.zsetup exists. Otherwise an existing target supplies its own content, and a new path
    // starts as an empty folder.
    if (op == SaveOperation::SaveAs && !fileURL().empty()) {
        wrapper = FileWrapper::readFromURL(fileURL(), &reason);
    } else if (std::filesystem::exists(url, ec)) {
        wrapper = FileWrapper::readFromURL(url, &reason);
    } else {
        wrapper = FileWrapper::directory();
    }
    if (!wrapper) {
        if (error) *error = "Cannot save " + url + ": " + reason;
        return false;
    }
    // Staged just for the base class call, which asks for the content through fileWrapperOfType;
    // dropped afterwards whether or not the write succeeded.
    m_pendingWrapper = wrapper;
    const bool written = Document::writeSafelyToURL(url, type, op, error);
    m_pendingWrapper.reset();
    // Nothing was written: the document stays edited and no device is asked to store.
    if (!written) return false;
    updateChangeCount(ChangeKind::Cleared);
    storeBrevantPreferenceFile(url);
    return true;
}

void OVDocument::storeBrevantPreferenceFile(const std::string& packagePath) {
    if (m_window) storeDeviceSettings(packagePath, m_window->sidebarViewController()->allPeripherals().get());
}

// Works out which object has to store for each peripheral. Example: two card units without a file
// name of their own share one system device; both UIDs go into the list, but the system device is
// asked once. A null list or null entries are tolerated, and an empty path does nothing.
void OVDocument::storeDeviceSettings(const std::string& packagePath, const Objects* peripherals) {
    if (packagePath.empty()) return;
    Value::Array cardList;
    Objects handled;
    if (peripherals) {
        for (const auto& p : *peripherals) {
            if (!p) continue;
            std::shared_ptr<Object> storing = p;
            if (stringKey(p, "preferenceFileName").empty()) {
                if (auto system = objectKey(p, "systemDevice")) {
                    storing = system;
                    if (stringKey(p, "modelUID") == "Sorvith_Sorvith I/O")
                        cardList.push_back(Value(stringKey(p, "deviceUID")));
                }
            }
            // Read from the object chosen above, so it is the system device's name when that one
            // stands in. With no name there either, nothing is stored. The card's UID was noted
            // before the duplicate check, which is why a second card on the same system is still
            // listed.
            const std::string fileName = stringKey(storing, "preferenceFileName");
            if (fileName.empty() || std::find(handled.begin(), handled.end(), storing) != handled.end()) continue;
            handled.push_back(storing);
            // Setting this key is the request to store; the value is the full path of the device's
            // file inside the package.
            storing->setValue("storePreferenceFile", Value((std::filesystem::path(packagePath) / fileName).string()));
        }
    }
    if (cardList.empty()) return;
    const std::string listPath = (std::filesystem::path(packagePath) / "sorvithAIMDeviceList.plist").string();
    std::string error;
    // The units' own files are written by their servers either way; a recall without the list
    // tells of missing modes.
    if (!PlistFile::writeAtomic(listPath, Value(std::move(cardList)), &error))
        Log::format("consolia: the card-system list %s cannot be written: %s", listPath.c_str(), error.c_str());
}

void OVDocument::selectedDevicesChanged() {
    if (m_window) m_window->selectedDevicesChanged();
}

std::optional<std::string> OVDocument::dataOfType(const std::string&, std::string* error) {
    auto* delegate = OVApplicationDelegate::shared();
    // Without a delegate there is no model to ask, which ends the same way as a state that cannot
    // be read: no value, and a reason if the caller wants one.
    std::optional<std::string> state = delegate ? delegate->getCurrentDataModelState() : std::nullopt;
    if (!state && error) *error = "The model state of the control panel cannot be read.";
    return state;
}

bool OVDocument::readFromData(const std::string& data, const std::string&, std::string*) {
    // The state is applied when it can be; the document opens either way.
    if (auto* delegate = OVApplicationDelegate::shared())
        if (!delegate->setCurrentModelState(data)) Log::line("consolia: the model state of the document was not restored");
    return true;
}

// For "abc<deviceMatchUID>U1</deviceMatchUID>" the result is 3 and the list holds U1. Text with a
// byte above 0x7F returns 0 at once and leaves the caller's list as it was; otherwise the list is
// replaced, even by an empty one. A tag at the very start also gives 0, so the list tells that
// case from having no tags.
size_t OVDocument::getSavedDeviceUIDStrings(const std::string& data, std::vector<std::string>* uidStrings) {
    static const std::string open = "<deviceMatchUID>", close = "</deviceMatchUID>";
    for (unsigned char c : data)
        if (c > 0x7F) return 0;  // not ASCII text
    std::vector<std::string> uids;
    size_t first = data.find(open);
    const size_t result = first == std::string::npos ? 0 : first;
    size_t pos = first;
    while (pos != std::string::npos) {
        const size_t start = pos + open.size();
        const size_t end = data.find(close, start);
        // A tag without its closing part takes the rest of the text as its UID and ends the scan.
        // Empty tags are skipped.
        const std::string uid = data.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!uid.empty()) uids.push_back(uid);
        if (end == std::string::npos) break;
        pos = data.find(open, end + close.size());
    }
    if (uidStrings) *uidStrings = std::move(uids);
    return result;
}

// ---- OVDocumentController ------------------------------------------------------------------------

OVDocumentController::OVDocumentController() {
    setDefaultType(OVDocument::kSetupType);
    // A setup is a folder shown and chosen as one item.
    setPackageExtension(OVDocument::kPackageExtension);
    // Setups are the one type made here; another type yields null.
    setDocumentFactory([](const std::string& type) -> std::shared_ptr<Document> {
        if (type != OVDocument::kSetupType) return nullptr;
        return std::make_shared<OVDocument>();
    });
}

void OVDocumentController::setRootContext(const std::shared_ptr<Object>& root) {
    m_rootDevice = root;
    for (const auto& d : documents())
        if (auto doc = std::dynamic_pointer_cast<OVDocument>(d)) doc->setRootDevice(root);
}

std::shared_ptr<OVDocument> OVDocumentController::currentDocument() const {
    return documents().empty() ? nullptr : std::dynamic_pointer_cast<OVDocument>(documents().back());
}

std::shared_ptr<OVDocument> OVDocumentController::openSetupDocument(const std::string& url) const {
    const std::string path = normalizedURL(url);
    return path.empty() ? nullptr : std::dynamic_pointer_cast<OVDocument>(documentForURL(path));
}

// Answers false just for a file clearly recognised as the old format; every doubtful case counts
// as supported and is left to the folder check of the caller.
// "<key>FileVersion</key><integer>1</integer>" gives false, as would 12, since one character is
// compared; 2 gives true. A folder, an unreadable file, non-ASCII text or a missing key gives
// true.
bool OVDocumentController::isSupportedBrevantDocument(const std::string& url) {
    std::error_code ec;
    if (std::filesystem::is_directory(url, ec)) return true;
    std::ifstream in(url, std::ios::binary);
    if (!in) return true;
    std::ostringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    for (unsigned char c : s)
        if (c > 0x7F) return true;
    const size_t key = s.find("<key>FileVersion</key>");
    if (key == std::string::npos) return true;
    const size_t integer = s.find("<integer>", key);
    if (integer == std::string::npos) return true;
    const size_t at = integer + std::string("<integer>").size();
    // The bound check covers a text that ends right after the tag.
    return !(at < s.size() && s[at] == '1');
}

std::shared_ptr<Document> OVDocumentController::makeDocumentWithContentsOfURL(const std::string& url,
                                                                              const std::string& type,
                                                                              std::string* error) {
    if (type != OVDocument::kSetupType) return nullptr;
    // Tested before the folder check, so that an old file is refused with its own reason and not
    // as something that is no setup.
    if (!isSupportedBrevantDocument(url)) {
        if (error)
            *error = "Unsupported Document: The Brevant 1 document " + url +
                     " can't be opened because it's incompatible with Brevant 2.";
        return nullptr;
    }
    // Only a setup folder is a setup: anything else would open as an empty one.
    {
        std::error_code ec;
        const std::filesystem::path path(url);
        // extension() includes the dot, hence the added ".". The comparison is case-sensitive, and
        // a path ending in a slash has no extension, so openSetup passes the normalized path.
        if (!std::filesystem::is_directory(path, ec) || path.extension() != std::string(".") + OVDocument::kPackageExtension) {
            if (error)
                *error = "\"" + path.filename().string() + "\" is not a consolia setup: a setup is a folder whose name ends in \"." +
                         OVDocument::kPackageExtension + "\", saved by consolia.";
            return nullptr;
        }
    }
    return DocumentController::makeDocumentWithContentsOfURL(url, type, error);
}

// Expects no other document to be open: openSetup comes here when the list is empty or right after
// closing everything. The window is shared, so a second document would take it from the first.
void OVDocumentController::adopt(const std::shared_ptr<OVDocument>& document) {
    addDocument(document);
    noteNewRecentDocumentURL(document->fileURL());
    document->makeWindowControllers();
    document->showWindows();
}

void OVDocumentController::openSetup(const std::string& url, SetupOpened done) {
    // Captures by value, because the completion may run long after openSetup has returned. A null
    // `done` is allowed.
    auto finish = [done](std::shared_ptr<OVDocument> document, std::string error) {
        if (!done) return;
        MainThread::performLater([done, document, error] { done(document, error); });
    };
    // One spelling per setup ("Live.zsetup/" is "Live.zsetup"), as the documents keep theirs.
    const std::string path = normalizedURL(url);
    if (path.empty()) {
        finish(nullptr, "No file given");
        return;
    }
    if (auto open = openSetupDocument(path)) {
        // Open already: its window comes forward. Nothing is recalled or asked: the unit keeps what
        // it holds, front-panel changes included.
        open->showWindows();
        finish(open, {});
        return;
    }
    // Read first: a setup that cannot be read leaves the open one, and its window, as they were.
    std::string error;
    auto document = std::dynamic_pointer_cast<OVDocument>(makeDocumentWithContentsOfURL(path, typeForContentsOfURL(path), &error));
    if (!document) {
        // A refusal may come without a reason, as for a type that is not a setup; the caller still
        // gets a text.
        finish(nullptr, error.empty() ? "The file cannot be read" : error);
        return;
    }
    if (documents().empty()) {
        adopt(document);
        finish(document, {});
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    OVBrevantWindowFactory::mainWindow()->recallBrevantPreferenceFile(
        path, [this, alive, document, finish](bool ok, const std::string& refusal) {
            // Must stay the first statement: the weak pointer expires together with the
            // controller, and nothing after it may touch `this` once that has happened.
            if (alive.expired()) return;
            if (!ok) {
                // Refused: the open setup, its window and the units stay as they were.
                finish(nullptr, refusal);
                return;
            }
            // The units now hold the new setup, so the old document's edits are given up before it
            // is closed.
            if (auto current = currentDocument(); current && current->isDocumentEdited())
                current->updateChangeCount(ChangeKind::Cleared);
            // Closing comes before adopting: the other way round, the new document would be closed
            // as well, and the old one has to let go of the shared window first.
            closeAllDocuments();
            adopt(document);
            finish(document, {});
        });
}

void OVDocumentController::resetWithRootContext(const std::shared_ptr<Object>& root, bool openUntitledDocument) {
    // Set before documents are closed or made, since makeWindowControllers takes its root from the
    // controller.
    m_rootDevice = root;
    for (const auto& d : documents()) {
        d->updateChangeCount(ChangeKind::Cleared);
        // The old root may be gone with the rebuilt model.
        if (auto doc = std::dynamic_pointer_cast<OVDocument>(d)) doc->setRootDevice(root);
    }
    auto current = currentDocument();
    // A rescan keeps the document and runs windowDidLoad again to rebuild a loaded window; one not
    // loaded yet needs nothing. Without a document or its window, even a rescan goes on to open an
    // untitled one.
    if (!openUntitledDocument && current && current->windowController()) {
        if (current->windowController()->isWindowLoaded()) current->windowController()->windowDidLoad();
        return;
    }
    closeAllDocuments();
    (void)openUntitledDocumentAndDisplay(true, nullptr);
}

void OVDocumentController::selectedDevicesChanged() {
    for (const auto& d : documents())
        if (auto doc = std::dynamic_pointer_cast<OVDocument>(d)) doc->selectedDevicesChanged();
}

void OVDocumentController::documentClosing(OVDocument& document) {
    // -1 is the initial value, meaning no tab was set; the stored preference then stays as it is.
    if (document.getCurrentTabID() != -1)
        zarn::model::OVUtilities::setIntegerUserPreference("ovApplicationDelegatePreference_documentTabID",
                                                           document.getCurrentTabID(), &UserDefaults::standard());
}

// ---- window factory -------------------------------------------------------------------------------

namespace {
// Returns the slot itself, not a copy, so that the factory can fill and clear it.
std::shared_ptr<OVBrevantFullViewWindow>& fullView() {
    static std::shared_ptr<OVBrevantFullViewWindow> w;
    return w;
}
std::shared_ptr<Object>& simpleView() {
    static std::shared_ptr<Object> w;
    return w;
}
}  // namespace

std::shared_ptr<OVBrevantFullViewWindow> OVBrevantWindowFactory::mainWindow() {
    if (!fullView()) {
        // The slot is filled before init(), so a call to mainWindow() from within init() gets this
        // same window and does not build a second.
        fullView() = std::make_shared<OVBrevantFullViewWindow>();
        fullView()->init();
    }
    return fullView();
}

std::shared_ptr<Object> OVBrevantWindowFactory::getBrevantWindow(int kind) {
    if (kind == 0) return mainWindow();
    if (kind == 1) {
        if (!simpleView()) simpleView() = std::make_shared<Object>();
        return simpleView();
    }
    return nullptr;
}

// Stops the meter timer before closing the window. Clearing the slots drops the factory's
// references; a document still holding the window keeps that object alive.
void OVBrevantWindowFactory::resetForTesting() {
    if (fullView()) {
        fullView()->disposeMeterTimer();
        fullView()->close();
    }
    fullView().reset();
    simpleView().reset();
}

// ---- recall dialog ---------------------------------------------------------------------------------

namespace {
OVRecallNotSupportedDialogController::ModalRunner& runnerSlot() {
    static OVRecallNotSupportedDialogController::ModalRunner r;
    return r;
}
}  // namespace

void OVRecallNotSupportedDialogController::setModalRunner(ModalRunner runner) { runnerSlot() = std::move(runner); }
OVRecallNotSupportedDialogController::ModalRunner OVRecallNotSupportedDialogController::modalRunner() {
    return runnerSlot();
}

OVRecallNotSupportedDialogController::OVRecallNotSupportedDialogController() {
    const Rect frame{0, 0, 440, 220};
    m_window = std::make_shared<Window>(frame, TitledWindowMask);
    m_window->setTitle("consolia");
    auto content = std::make_shared<OVFlippedView>(frame);
    m_window->setContentView(content);
}

// Rebuilds the controls on each run from the current message and check box value, shows the dialog
// and returns when the run is over. The controller must be owned by a shared_ptr, because the
// button's target is taken from shared_from_this().
void OVRecallNotSupportedDialogController::runModal() {
    auto& content = m_window->contentView();
    // Iterates over a copy, since removing a view changes the list being walked.
    for (auto v : std::vector<std::shared_ptr<View>>(content->subviews())) v->removeFromSuperview();
    auto text = std::make_shared<TextField>(Rect{16, 12, 408, 130});
    text->setEditable(false);
    text->setBezeled(false);
    text->setDrawsBackground(false);
    text->setStringValue(m_message);
    auto box = m_box = std::make_shared<Button>(Rect{16, 150, 300, 20});
    box->setButtonType(ButtonType::Switch);
    box->setTitle("Do not show this message again");
    box->setState(m_checkBox ? 1 : 0);
    // Ends at x = 344 + 80 = 424, like the text at 16 + 408, which leaves the same 16-point margin
    // on the right as on the left.
    auto ok = m_ok = std::make_shared<Button>(Rect{344, 182, 80, 24});
    ok->setTitle("OK");
    ok->setTarget(shared_from_this());
    ok->setAction("CloseWindow:");
    content->addSubview(text);
    content->addSubview(box);
    content->addSubview(ok);
    // An installed runner goes first, then the application's modal run; with neither, the dialog
    // is skipped with a log line. A runner supplies its own stop handler through setStopHandler.
    if (auto runner = runnerSlot()) {
        runner(*this);
    } else if (auto* app = Application::shared()) {
        m_stop = [app] { app->stopModal(); };
        m_window->center();
        (void)app->runModalForWindow(m_window);
    } else {
        Log::line("consolia: no modal run available; the recall dialog was not shown");
    }
    // Read back after the run, so the choice is available from checkBox() and preselects the box
    // next time.
    m_checkBox = m_box->state() == 1;
    // Dropped so that a later CloseWindow does nothing instead of stopping some other modal run.
    m_stop = nullptr;
    m_window->orderOut();
}

void OVRecallNotSupportedDialogController::CloseWindow() {
    // Calls a copy, so the handler may replace or clear m_stop while it is running.
    if (auto stop = m_stop) stop();
}

bool OVRecallNotSupportedDialogController::performAction(std::string_view action, Object*) {
    if (action != "CloseWindow:") return false;
    CloseWindow();
    return true;
}
