// The sign-in form's state: the e-mail step that asks for a code, the code
// step that checks it as soon as six numbers are in, and Google. All
// sign-in work is the account model's; the form keeps what the person typed
// and where they are, and says signedIn after each action that left the
// account without a problem. Main thread only; one per form.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "native_signin.hpp"

namespace tb::app {

class Account;

class SignInFormModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Both enums have Email and Code: QML names them by enum.
    Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")
    Q_PROPERTY(QObject* account READ accountObject WRITE setAccount NOTIFY accountChanged)
    Q_PROPERTY(Step step READ step NOTIFY stepChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString trimmedEmail READ trimmedEmail NOTIFY emailChanged)
    Q_PROPERTY(bool emailOK READ emailOK NOTIFY emailChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool codeComplete READ codeComplete NOTIFY codeChanged)
    Q_PROPERTY(QString note READ noteText NOTIFY noteChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
    Q_PROPERTY(Field focus READ focus WRITE setFocus NOTIFY focusChanged)

public:
    enum class Step { Email, Code };
    Q_ENUM(Step)
    enum class Field { None, Email, Code };
    Q_ENUM(Field)

    static constexpr int code_length = 6;

    explicit SignInFormModel(QObject* parent = nullptr);

    // The account model signed in through; an Account, or none.
    QObject* accountObject() const;
    void setAccount(QObject* account);

    Step step() const { return step_; }
    // As typed; every use takes the trimmed form.
    const QString& email() const { return email_; }
    void setEmail(const QString& email);
    QString trimmedEmail() const { return email_.trimmed(); }
    bool emailOK() const { return emailOK(email_); }
    static bool emailOK(const QString& email);
    const QString& code() const { return code_; }
    // Keeps the first six numbers of typed and checks them once there are
    // six.
    void setCode(const QString& typed);
    bool codeComplete() const;
    const std::optional<QString>& note() const { return note_; }
    QString noteText() const { return note_.value_or(QString()); }
    bool sending() const { return sending_; }
    Field focus() const { return focus_; }
    void setFocus(Field focus);

    // The characters of typed with a Unicode numeric type, the first six.
    static QString codeFilter(const QString& typed);
    // The hint under Sign In after a code request, if any.
    static std::optional<QString> note(NativeSignIn::Sent outcome, bool again);

    // The form came on screen: an old failure is not shown.
    Q_INVOKABLE void shown();
    // Continue with Email and Return in the address field.
    Q_INVOKABLE void send();
    Q_INVOKABLE void verify();
    Q_INVOKABLE void sendAgain();
    Q_INVOKABLE void useDifferentEmail();
    Q_INVOKABLE void continueWithGoogle();

signals:
    void accountChanged();
    void stepChanged();
    void emailChanged();
    void codeChanged();
    void noteChanged();
    void sendingChanged();
    void focusChanged();
    // An action ended and the account holds no problem.
    void signedIn();

private:
    bool idle() const;
    // Awaits the action, then says signedIn unless the account has a problem.
    QCoro::Task<> run(QCoro::Task<> action);
    QCoro::Task<> request(QString email);
    QCoro::Task<> requestAgain(QString email);
    QCoro::Task<> check(QString email, QString code);
    QCoro::Task<> google();
    void setStep(Step step);
    void setNote(std::optional<QString> note);
    void setSending(bool sending);

    QPointer<Account> account_;
    Step step_ = Step::Email;
    QString email_;
    QString code_;
    std::optional<QString> note_;
    bool sending_ = false;
    Field focus_ = Field::None;
};

}  // namespace tb::app
