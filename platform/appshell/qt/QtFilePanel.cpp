// File dialogs for FilePanelPresenter.
#include "platform/appshell/qt/QtFilePanel.h"

#include <QFileDialog>
#include <QStringList>

namespace zarn::kit::qt {
namespace {

QStringList nameFilters(const std::vector<std::string>& extensions) {
    if (extensions.empty()) return {};
    QStringList patterns;
    for (const std::string& e : extensions) patterns << QStringLiteral("*.") + QString::fromStdString(e);
    return {patterns.join(QLatin1Char(' '))};
}

class DialogPresenter final : public FilePanelPresenter {
public:
    std::optional<std::vector<std::string>> runOpenPanel(const OpenPanelRequest& request) override {
        QFileDialog dialog(nullptr, QString::fromStdString(request.title), QString::fromStdString(request.directory));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // A package is a folder: where folders may be chosen the dialog picks folders, files still shown.
        if (request.canChooseDirectories) {
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly, !request.canChooseFiles);
        } else {
            dialog.setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        }
        const QStringList filters = nameFilters(request.allowedExtensions);
        if (!filters.isEmpty()) dialog.setNameFilters(filters);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        std::vector<std::string> out;
        for (const QString& f : dialog.selectedFiles()) out.push_back(f.toStdString());
        if (out.empty()) return std::nullopt;
        return out;
    }

    std::optional<std::string> runSavePanel(const SavePanelRequest& request) override {
        QFileDialog dialog(nullptr, QString::fromStdString(request.title), QString::fromStdString(request.directory));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!request.requiredExtension.empty()) {
            dialog.setDefaultSuffix(QString::fromStdString(request.requiredExtension));
            dialog.setNameFilters(nameFilters({request.requiredExtension}));
        }
        if (!request.nameFieldValue.empty()) dialog.selectFile(QString::fromStdString(request.nameFieldValue));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().front().toStdString();
    }
};

}  // namespace

std::shared_ptr<FilePanelPresenter> makeFilePanelPresenter() { return std::make_shared<DialogPresenter>(); }

}  // namespace zarn::kit::qt
