// The in-app presence check: a window "Tambrel is trying to <reason>." with
// a password field for the computer account's password, which it names,
// checked by a blocking check on a thread of its own.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace tb::app {

// What PasswordWindow.qml shows and calls; one per prompt.
class PasswordPrompt : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the presence check")
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString explanation READ explanation CONSTANT)
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)

public:
    // Blocks; true when the password is the user's.
    using Check = std::function<bool(const QByteArray& password)>;

    PasswordPrompt(const QString& reason, Check check, QObject* parent);

    QString message() const { return message_; }
    // Whose password the field wants: the computer account's, by name.
    QString explanation() const { return explanation_; }
    // Empty, or the retry text after a wrong password.
    QString problem() const { return problem_; }
    bool checking() const { return checking_; }

    // Checks the password; ignored while a check runs or once finished.
    Q_INVOKABLE void submit(const QString& password);
    Q_INVOKABLE void cancel();

signals:
    void problemChanged();
    void checkingChanged();
    // Once: true for the right password, false on cancel.
    void finished(bool confirmed);

private:
    void checked(bool right);
    void finish(bool confirmed);

    QString message_;
    QString explanation_;
    QString problem_;
    Check check_;
    bool checking_ = false;
    bool finished_ = false;
};

}  // namespace tb::app
