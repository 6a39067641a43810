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
    DesktopRequest(const QString& name, SaveDialogs::Done done) : dialog_(new QFileDialog) {
        dialog_->setAttribute(Qt::WA_DeleteOnClose);
        dialog_->setAcceptMode(QFileDialog::AcceptSave);
        dialog_->setFileMode(QFileDialog::AnyFile);
        dialog_->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
        dialog_->selectFile(name);
        dialog_->setWindowModality(Qt::ApplicationModal);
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
public:
    std::unique_ptr<Request> save(const QString& name, Done done) override {
        return std::make_unique<DesktopRequest>(name, std::move(done));
    }
};

SaveDialogs* used = nullptr;

}  // namespace

SaveDialogs& SaveDialogs::current() {
    static DesktopDialogs desktop;
    return used ? *used : desktop;
}

void SaveDialogs::use(SaveDialogs* dialogs) { used = dialogs; }

}  // namespace tb::app
