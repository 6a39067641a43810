#include "password_prompt.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <cstring>
#include <memory>

#include "pam_check.hpp"

namespace tb::app {

PasswordPrompt::PasswordPrompt(const QString& reason, Check check, QObject* parent)
    : QObject(parent),
      message_(tr("Tambrel is trying to %1.").arg(reason)),
      explanation_(tr("Enter the password of your computer account \u201c%1\u201d, the one you sign in to this "
                      "computer with.")
                       .arg(QString::fromStdString(login_name()))),
      check_(std::move(check)) {}

void PasswordPrompt::submit(const QString& password) {
    if (checking_ || finished_ || password.isEmpty()) return;
    checking_ = true;
    emit checkingChanged();
    // The thread owns what it works on, so a prompt closed meanwhile is
    // only told nothing.
    auto secret = std::make_shared<QByteArray>(password.toUtf8());
    QPointer<PasswordPrompt> self(this);
    QThread* thread = QThread::create([check = check_, secret, self] {
        const bool right = check(*secret);
        explicit_bzero(secret->data(), secret->size());
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, right] { if (self) self->checked(right); }, Qt::QueuedConnection);
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void PasswordPrompt::cancel() { finish(false); }

void PasswordPrompt::checked(bool right) {
    checking_ = false;
    emit checkingChanged();
    if (right) return finish(true);
    const QString wrong = tr("Wrong password. Try again.");
    if (problem_ == wrong) return;
    problem_ = wrong;
    emit problemChanged();
}

void PasswordPrompt::finish(bool confirmed) {
    if (finished_) return;
    finished_ = true;
    emit finished(confirmed);
}

}  // namespace tb::app
