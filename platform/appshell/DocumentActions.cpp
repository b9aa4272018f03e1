/*
 * Answers the save, save as, revert, new and open menu actions by forwarding them to a document or
 * to the document controller. Both classes hold their target weakly and lock it afresh in each
 * call, so once the target is gone they claim no action and perform none. A true result from
 * performAction means the action was recognised and passed on, not that it succeeded.
 */
#include "platform/appshell/DocumentActions.h"

#include "platform/appkit/controls/Menu.h"
#include "platform/appshell/Document.h"
#include "platform/foundation/Log.h"

namespace zarn::kit {

bool DocumentActions::respondsToAction(std::string_view action) const {
    return m_document.lock() &&
           (action == "saveDocument:" || action == "saveDocumentAs:" || action == "revertDocumentToSaved:");
}

bool DocumentActions::validateMenuItem(const MenuItem& item) {
    auto document = m_document.lock();
    if (!document) return false;
    if (item.action() == "revertDocumentToSaved:") return document->isDocumentEdited() && !document->fileURL().empty();
    return true;
}

bool DocumentActions::performAction(std::string_view action, Object*) {
    // The local shared_ptr keeps the document alive until the call returns, even if saving or
    // reverting drops its other owners.
    auto document = m_document.lock();
    if (!document) return false;
    if (action == "saveDocument:") {
        (void)document->saveDocument();
        return true;
    }
    if (action == "saveDocumentAs:") {
        (void)document->saveDocumentAs();
        return true;
    }
    if (action == "revertDocumentToSaved:") {
        (void)document->revertDocumentToSaved();
        return true;
    }
    return false;
}

bool DocumentControllerActions::respondsToAction(std::string_view action) const {
    return m_controller.lock() && (action == "newDocument:" || action == "openDocument:");
}

bool DocumentControllerActions::performAction(std::string_view action, Object*) {
    auto controller = m_controller.lock();
    if (!controller) return false;
    if (action == "newDocument:") {
        std::string error;
        // A failure is only logged: the action was still handled, so the result stays true.
        if (!controller->openUntitledDocumentAndDisplay(true, &error))
            Log::format("cannot make a new document: %s", error.c_str());
        return true;
    }
    if (action == "openDocument:") {
        controller->openDocumentFromPanel();
        return true;
    }
    return false;
}

}  // namespace zarn::kit
