// What the recovery-code entry shows and does: the body as typed, tidied
// after every change, the core's verdict on it (only an answer for the text
// still shown counts), the status line and the opening with the code.
// Main thread only; one per entry screen.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "recovery.hpp"

namespace tb::app {

class AppModel;

class RecoveryEntryModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(bool complete READ complete NOTIFY checkChanged)
    Q_PROPERTY(QString message READ messageText NOTIFY checkChanged)
    Q_PROPERTY(QString counter READ counter NOTIFY textChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString problem READ problemText NOTIFY problemChanged)

public:
    static constexpr int body_length = 66;

    explicit RecoveryEntryModel(QObject* parent = nullptr);

    QObject* modelObject() const;
    void setModel(QObject* model);

    const QString& text() const { return text_; }
    const RecoveryCodeCheck& check() const { return check_; }
    bool complete() const { return check_.complete; }
    QString messageText() const { return check_.message().value_or(QString()); }
    // "n of 66 characters", n counting all but the dashes.
    QString counter() const;
    bool busy() const { return busy_; }
    const std::optional<QString>& problem() const { return problem_; }
    QString problemText() const { return problem_.value_or(QString()); }

    // A change of the field to typed. Returns the formatted text: when it
    // differs, the field takes it and that change comes back here; when
    // not and it differs from the text before, the problem line goes and
    // the core is asked about it.
    Q_INVOKABLE QString edit(const QString& typed);
    // RecoveryCodeInput::format, for the view's cursor.
    Q_INVOKABLE static QString formatted(const QString& typed) { return RecoveryCodeInput::format(typed); }
    // The clipboard's text, formatted, for the whole field; null when the
    // clipboard holds no text.
    Q_INVOKABLE QVariant pasted() const;
    // Return and the open button.
    Q_INVOKABLE void press();

    // Opens the vault with the code when it checks out and nothing runs.
    QCoro::Task<> submit();

signals:
    void modelChanged();
    void textChanged();
    void checkChanged();
    void busyChanged();
    void problemChanged();

private:
    QCoro::Task<> ask(QString body);

    QPointer<AppModel> model_;
    QString text_;
    RecoveryCodeCheck check_;
    bool busy_ = false;
    std::optional<QString> problem_;
};

}  // namespace tb::app
