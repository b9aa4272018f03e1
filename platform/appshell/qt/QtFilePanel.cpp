// File dialogs for FilePanelPresenter.
#include "platform/appshell/qt/QtFilePanel.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <memory>

#include "platform/appshell/Application.h"

namespace zarn::kit::qt {
namespace {

QStringList nameFilters(const std::vector<std::string>& extensions) {
    if (extensions.empty()) return {};
    QStringList patterns;
    for (const std::string& e : extensions) patterns << QStringLiteral("*.") + QString::fromStdString(e);
    return {patterns.join(QLatin1Char(' '))};
}

QStringList suffixes(const std::vector<std::string>& extensions) {
    QStringList out;
    for (const std::string& e : extensions) out << QString::fromStdString(e);
    return out;
}

bool isPackage(const QFileInfo& info, const QStringList& packageSuffixes) {
    return !packageSuffixes.isEmpty() && info.isDir() && packageSuffixes.contains(info.suffix(), Qt::CaseSensitive);
}

// Packages look like the documents they are: a file's icon, not a folder's.
class PackageIcons final : public QFileIconProvider {
public:
    explicit PackageIcons(QStringList packageSuffixes) : m_suffixes(std::move(packageSuffixes)) {}
    QIcon icon(const QFileInfo& info) const override {
        return isPackage(info, m_suffixes) ? QFileIconProvider::icon(QFileIconProvider::File) : QFileIconProvider::icon(info);
    }
    QString type(const QFileInfo& info) const override {
        return isPackage(info, m_suffixes) ? QStringLiteral("Document") : QFileIconProvider::type(info);
    }
    using QFileIconProvider::icon;

private:
    QStringList m_suffixes;
};

// The toolkit's dialog, with packages chosen as one item: opening one (a double click, Return,
// the Open button) chooses it instead of entering it; saving over one asks first, as over a file.
class PackageDialog final : public QFileDialog {
public:
    PackageDialog(const QString& title, const QString& directory, QStringList packageSuffixes)
        : QFileDialog(nullptr, title, directory), m_suffixes(std::move(packageSuffixes)) {
        setOption(QFileDialog::DontUseNativeDialog);
        if (m_suffixes.isEmpty()) return;
        m_icons = std::make_unique<PackageIcons>(m_suffixes);
        setIconProvider(m_icons.get());
        // A double click on a folder enters it before anyone is asked: a package is taken back
        // out of, and chosen.
        connect(this, &QFileDialog::directoryEntered, this, [this](const QString& dir) {
            const QFileInfo info(dir);
            if (!isPackage(info, m_suffixes)) return;
            setDirectory(info.absolutePath());
            selectFile(info.fileName());
            if (acceptMode() == QFileDialog::AcceptOpen) accept();
        });
        // Saving, the toolkit calls its button "Open" while the name is a folder's (it would
        // enter it); a package is replaced as a file is, so the button keeps saying so. It
        // retitles the button on each of these, and once more on its own later: both are followed.
        const auto retitle = [this] {
            keepSaveTitle();
            QTimer::singleShot(0, this, [this] { keepSaveTitle(); });
        };
        if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            connect(name, &QLineEdit::textChanged, this, retitle);
        for (auto* view : findChildren<QAbstractItemView*>())
            if (view->selectionModel()) connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, retitle);
        connect(this, &QFileDialog::currentChanged, this, retitle);
        connect(this, &QFileDialog::directoryEntered, this, retitle);
    }

    void accept() override {
        const QStringList files = selectedFiles();
        if (files.size() == 1 && isPackage(QFileInfo(files.front()), m_suffixes)) {
            const QFileInfo info(files.front());
            if (acceptMode() == QFileDialog::AcceptSave &&
                QMessageBox::warning(this, windowTitle(),
                                     tr("%1 already exists.\nDo you want to replace it?").arg(info.fileName()),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
                return;
            m_chosen = info.absoluteFilePath();
            QDialog::accept();
            return;
        }
        m_chosen.clear();
        QFileDialog::accept();
    }

    void showEvent(QShowEvent* e) override {
        QFileDialog::showEvent(e);
        keepSaveTitle();
    }

    // What the user chose: the package, else the dialog's own selection.
    QStringList chosen() const { return m_chosen.isEmpty() ? selectedFiles() : QStringList{m_chosen}; }

private:
    void keepSaveTitle() {
        if (acceptMode() != QFileDialog::AcceptSave || m_suffixes.isEmpty()) return;
        auto* box = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QPushButton* button = box ? box->button(QDialogButtonBox::Save) : nullptr;
        const QStringList files = selectedFiles();
        if (button && files.size() == 1 && isPackage(QFileInfo(files.front()), m_suffixes))
            button->setText(QFileDialog::tr("&Save"));
    }

    QStringList m_suffixes;
    std::unique_ptr<PackageIcons> m_icons;
    QString m_chosen;
};

// An application on its way out opens no dialog (its loop would hold the process).
bool ending() {
    const Application* app = Application::shared();
    return app && app->isTerminating();
}

class DialogPresenter final : public FilePanelPresenter {
public:
    std::optional<std::vector<std::string>> runOpenPanel(const OpenPanelRequest& request) override {
        if (ending()) return std::nullopt;
        PackageDialog dialog(QString::fromStdString(request.title), QString::fromStdString(request.directory),
                             suffixes(request.packageExtensions));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        if (request.canChooseDirectories) {
            // Where folders may be chosen the dialog picks folders, files still shown.
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly, !request.canChooseFiles);
        } else {
            dialog.setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        }
        const QStringList filters = nameFilters(request.allowedExtensions);
        if (!filters.isEmpty()) dialog.setNameFilters(filters);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        std::vector<std::string> out;
        for (const QString& f : dialog.chosen()) out.push_back(f.toStdString());
        if (out.empty()) return std::nullopt;
        return out;
    }

    std::optional<std::string> runSavePanel(const SavePanelRequest& request) override {
        if (ending()) return std::nullopt;
        QStringList packages;
        if (request.requiredExtensionIsPackage) packages << QString::fromStdString(request.requiredExtension);
        PackageDialog dialog(QString::fromStdString(request.title), QString::fromStdString(request.directory), packages);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!request.requiredExtension.empty()) {
            dialog.setDefaultSuffix(QString::fromStdString(request.requiredExtension));
            dialog.setNameFilters(nameFilters({request.requiredExtension}));
        }
        if (!request.nameFieldValue.empty()) dialog.selectFile(QString::fromStdString(request.nameFieldValue));
        if (dialog.exec() != QDialog::Accepted || dialog.chosen().isEmpty()) return std::nullopt;
        return dialog.chosen().front().toStdString();
    }
};

}  // namespace

std::shared_ptr<FilePanelPresenter> makeFilePanelPresenter() { return std::make_shared<DialogPresenter>(); }

}  // namespace zarn::kit::qt
