// The documents' standard menu actions as members of the action chain: a document's own (save,
// save as, revert), which a window controller links to, and the document controller's (new,
// open), which the application puts after its delegate. Main thread only.
#pragma once

#include "platform/appshell/Application.h"

#include <memory>
#include <string_view>

namespace zarn::kit {

class Document;
class DocumentController;

class DocumentActions : public Object, public ActionValidation {
public:
    // Held weakly: a closed document answers nothing.
    explicit DocumentActions(std::weak_ptr<Document> document) : m_document(std::move(document)) {}
    std::shared_ptr<Document> document() const { return m_document.lock(); }

    // "saveDocument:", "saveDocumentAs:", "revertDocumentToSaved:".
    bool respondsToAction(std::string_view action) const override;
    // Revert needs a saved, edited document.
    bool validateMenuItem(const MenuItem& item) override;
    // A failed save or revert has shown its alert; the action still counts as performed.
    bool performAction(std::string_view action, Object* sender) override;

private:
    std::weak_ptr<Document> m_document;
};

class DocumentControllerActions : public Object, public ActionValidation {
public:
    explicit DocumentControllerActions(std::weak_ptr<DocumentController> controller)
        : m_controller(std::move(controller)) {}

    // "newDocument:", "openDocument:".
    bool respondsToAction(std::string_view action) const override;
    bool performAction(std::string_view action, Object* sender) override;

private:
    std::weak_ptr<DocumentController> m_controller;
};

}  // namespace zarn::kit
