#include "save_dialog.hpp"

#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QStandardPaths>
#include <QWindow>

namespace tb::app {
namespace {

class DesktopRequest : public SaveDialogs::Request {
public:
    DesktopRequest(const SaveDialogs::Ask& ask, QWindow* parent, SaveDialogs::Done done) : dialog_(new QFileDialog) {
        const bool saving = ask.mode == SaveDialogs::Ask::Mode::Save;
        dialog_->setAttribute(Qt::WA_DeleteOnClose);
        dialog_->setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog_->setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialog_->setDirectory(QStandardPaths::writableLocation(saving ? QStandardPaths::DownloadLocation
                                                                      : QStandardPaths::HomeLocation));
        if (!ask.types.isEmpty()) dialog_->setNameFilters(ask.types);
        if (!ask.message.isEmpty()) dialog_->setWindowTitle(ask.message);
        dialog_->setOption(QFileDialog::ReadOnly, !ask.newFolders);
        if (saving) dialog_->selectFile(ask.name);
        if (parent) {
            dialog_->winId();
            if (QWindow* own = dialog_->windowHandle()) own->setTransientParent(parent);
        }
        dialog_->setWindowModality(ask.modality);
        // Exactly one answer: a chosen file, else none when it closes.
        auto answered = std::make_shared<bool>(false);
        QObject::connect(dialog_, &QFileDialog::fileSelected, dialog_, [done, answered](const QString& path) {
            *answered = true;
            done(path);
        });
        QObject::connect(dialog_, &QFileDialog::finished, dialog_, [done, answered] {
            if (!*answered) {
                *answered = true;
                done(std::nullopt);
            }
        });
        dialog_->open();
    }
    ~DesktopRequest() override {
        if (!dialog_) return;
        QObject::disconnect(dialog_, nullptr, nullptr, nullptr);
        dialog_->close();
    }

private:
    QPointer<QFileDialog> dialog_;
};

class DesktopDialogs : public SaveDialogs {
protected:
    std::unique_ptr<Request> present(const Ask& ask, QWindow* parent, Done done) override {
        return std::make_unique<DesktopRequest>(ask, parent, std::move(done));
    }
};

SaveDialogs* used = nullptr;

}  // namespace

std::unique_ptr<SaveDialogs::Request> SaveDialogs::save(const QString& name, Done done) {
    Ask ask;
    ask.name = name;
    return show(std::move(ask), std::move(done));
}

std::unique_ptr<SaveDialogs::Request> SaveDialogs::show(Ask ask, Done done) {
    QWindow* parent = QGuiApplication::focusWindow();
    ask.modality = parent ? Qt::WindowModal : Qt::ApplicationModal;
    return present(ask, parent, std::move(done));
}

SaveDialogs& SaveDialogs::current() {
    static DesktopDialogs desktop;
    return used ? *used : desktop;
}

void SaveDialogs::use(SaveDialogs* dialogs) { used = dialogs; }

}  // namespace tb::app
