// Setup documents: a setup is the whole configuration of the attached units saved as one package
// (a directory). The panel writes the package and a list of card-system units; each device's
// server writes and reads its own settings file in it when the panel sets the device's
// storePreferenceFile / recallPreferenceFile. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/shell/OVSidebarSplitViewDelegate.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/views/Window.h"
#include "platform/appshell/Document.h"
#include "platform/foundation/Object.h"

class OVBrevantFullViewWindow;

class OVDocument : public zarn::kit::Document,
                   public OVSidebarSplitViewDelegate,
                   public std::enable_shared_from_this<OVDocument> {
public:
    static constexpr const char* kSetupType = "Tesmor I/O Control Panel Setup";
    static constexpr const char* kPackageExtension = "zsetup";

    long getCurrentTabID() const { return m_currentTabID; }
    void setCurrentTabID(long id) { m_currentTabID = id; }
    std::shared_ptr<zarn::kit::Object> rootDevice() const { return m_rootDevice.lock(); }
    void setRootDevice(const std::shared_ptr<zarn::kit::Object>& root) { m_rootDevice = root; }

    std::string displayName() const;
    std::string fileNameExtension() const override { return kPackageExtension; }
    void makeWindowControllers() override;
    void showWindows() override;
    void close() override;
    OVBrevantFullViewWindow* windowController() const { return m_window.get(); }

    std::shared_ptr<zarn::kit::FileWrapper> fileWrapperOfType(const std::string& type, std::string* error) override;
    bool readFromFileWrapper(const zarn::kit::FileWrapper& wrapper, const std::string& type,
                             std::string* error) override;
    // The save: the package first; only once it is written is the document clean and do the
    // devices store their settings into it. A package that cannot be written is an error.
    bool writeSafelyToURL(const std::string& url, const std::string& type, zarn::kit::SaveOperation op,
                          std::string* error) override;
    // Asks each device behind the window's peripherals to store its settings file in the package.
    void storeBrevantPreferenceFile(const std::string& packagePath);
    using Objects = std::vector<std::shared_ptr<zarn::kit::Object>>;
    // The store itself, for `peripherals` (the sidebar's list, in its order): a device with a
    // settings file of its own stores it, else its system device does, each device once; the
    // card-system units that rely on their system's file are listed in the package.
    static void storeDeviceSettings(const std::string& packagePath, const Objects* peripherals);
    void selectedDevicesChanged();

    // The whole-model state of the application (the delegate's), and its restoring: the model
    // store's text with the root's device tags. Setup packages are saved and opened without them.
    std::optional<std::string> dataOfType(const std::string& type, std::string* error);
    bool readFromData(const std::string& data, const std::string& type, std::string* error);

    // The length of the model store part of a whole-model state (the position of the first device
    // tag; 0 when there is none), and the device UIDs of its tags.
    static size_t getSavedDeviceUIDStrings(const std::string& data, std::vector<std::string>* uidStrings);

protected:
    void documentStateChanged() override;

private:
    zarn::kit::WeakRef<zarn::kit::Object> m_rootDevice;
    long m_currentTabID = -1;
    std::shared_ptr<OVBrevantFullViewWindow> m_window;
    std::shared_ptr<zarn::kit::FileWrapper> m_pendingWrapper;
};

class OVDocumentController : public zarn::kit::DocumentController {
public:
    OVDocumentController();

    void setRootContext(const std::shared_ptr<zarn::kit::Object>& root);
    std::shared_ptr<zarn::kit::Object> rootDevice() const { return m_rootDevice.lock(); }
    std::shared_ptr<OVDocument> currentDocument() const;
    // The open document of the setup `url` names ("Live.zsetup/" names "Live.zsetup"), if any.
    std::shared_ptr<OVDocument> openSetupDocument(const std::string& url) const;
    // A setup read as a document (not added): refused with the reason when it is of the old
    // format or no setup folder. Reading applies nothing: openSetup recalls it.
    std::shared_ptr<zarn::kit::Document> makeDocumentWithContentsOfURL(const std::string& url, const std::string& type,
                                                                       std::string* error) override;
    // How an open ended: the document shown (null when none was opened) and why not ("" when
    // the user chose to keep things as they were).
    using SetupOpened = std::function<void(std::shared_ptr<OVDocument> document, const std::string& error)>;
    // Opens a setup as File > Open and a later start of the panel do, while the window keeps
    // drawing and answering, and calls `done` on a later turn of the main loop. With a setup open,
    // the new one is recalled into the units first (through the main window): one they cannot
    // take is refused and the open setup, its window and the units stay as they were; taken, it
    // replaces the open setup (whose unsaved changes go). The setup that is open already only
    // comes forward: nothing is recalled or asked. With none open, the setup becomes the document
    // without a recall.
    void openSetup(const std::string& url, SetupOpened done);
    // False for the old single-file format (a property list whose FileVersion starts with 1).
    static bool isSupportedBrevantDocument(const std::string& url);
    // The units changed (a warm start, `openUntitledDocument`) or were read again (a rescan): the
    // documents take the new root and are marked unedited. A warm start closes them all for a new
    // untitled one; a rescan keeps the document and rebuilds its window in place.
    void resetWithRootContext(const std::shared_ptr<zarn::kit::Object>& root, bool openUntitledDocument);
    void selectedDevicesChanged();
    // Storing the tab shown as the next window's first tab when a document goes.
    void documentClosing(OVDocument& document);

    const std::optional<std::string>& pendingBrevantPreferenceRecallFileURL() const { return m_pendingRecall; }
    void setPendingBrevantPreferenceRecallFileURL(std::optional<std::string> url) { m_pendingRecall = std::move(url); }

private:
    // Adds a read setup as the one document, with its window, and shows it.
    void adopt(const std::shared_ptr<OVDocument>& document);

    zarn::kit::WeakRef<zarn::kit::Object> m_rootDevice;
    std::optional<std::string> m_pendingRecall;
    // Completions that outlive the controller find it gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Hands out the shared main window controller (kind 0) and the unused simple one (kind 1).
class OVBrevantWindowFactory {
public:
    static std::shared_ptr<zarn::kit::Object> getBrevantWindow(int kind);
    static std::shared_ptr<OVBrevantFullViewWindow> mainWindow();
    // Tests: forget the controllers (a fresh window for the next application).
    static void resetForTesting();
};

// The modal dialog of a recall for devices that cannot recall: a message, a do-not-show-again box
// and a close button. The runner shows it modally and returns when the button stops it.
class OVRecallNotSupportedDialogController : public zarn::kit::Object {
public:
    using ModalRunner = std::function<void(OVRecallNotSupportedDialogController&)>;
    // Null restores the default runner (the application's modal run).
    static void setModalRunner(ModalRunner runner);
    static ModalRunner modalRunner();

    OVRecallNotSupportedDialogController();
    void runModal();
    void CloseWindow();
    const std::string& message() const { return m_message; }
    void setMessage(std::string m) { m_message = std::move(m); }
    bool checkBox() const { return m_checkBox; }
    void setCheckBox(bool on) { m_checkBox = on; }
    const std::shared_ptr<zarn::kit::Window>& window() const { return m_window; }
    // While it runs: the check box and the button whose action (CloseWindow:) ends the run.
    const std::shared_ptr<zarn::kit::Button>& checkBoxButton() const { return m_box; }
    const std::shared_ptr<zarn::kit::Button>& closeButton() const { return m_ok; }
    // What ends the modal run (the runner sets it).
    void setStopHandler(std::function<void()> stop) { m_stop = std::move(stop); }
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

private:
    std::string m_message;
    bool m_checkBox = false;
    std::shared_ptr<zarn::kit::Window> m_window;
    std::shared_ptr<zarn::kit::Button> m_box, m_ok;
    std::function<void()> m_stop;
};
