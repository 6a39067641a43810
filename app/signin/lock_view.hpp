// What the lock screen shows and does: unlocking with the device vault key
// (by the button, when shown in an active application unless this
// application locked, and each time it becomes active again), the failure
// line and the shake count, and erasing a vault whose key is gone; for an
// account the presence check can't pass, opening with the recovery code
// (signed in by e-mail code first when the core has no session). Main
// thread only; one per lock screen.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "tasks.hpp"

namespace tb::app {

class AppModel;

class LockViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)
    Q_PROPERTY(int shake READ shake NOTIFY shakeChanged)
    Q_PROPERTY(bool confirmErase READ confirmErase WRITE setConfirmErase NOTIFY confirmEraseChanged)
    Q_PROPERTY(bool keyExists READ keyExists NOTIFY keyExistsChanged)
    Q_PROPERTY(QString unlockLabel READ unlockLabel NOTIFY labelChanged)
    // The presence check failed for want of a password: the recovery code
    // is offered.
    Q_PROPERTY(bool noPassword READ noPassword NOTIFY noPasswordChanged)
    Q_PROPERTY(Step step READ step NOTIFY stepChanged)
    // The model's account, which the sign-in form signs in through.
    Q_PROPERTY(QObject* account READ accountObject NOTIFY modelChanged)

public:
    // The unlock page, the sign-in for the recovery code, the code entry.
    enum class Step { Unlock, SignIn, Code };
    Q_ENUM(Step)

    explicit LockViewModel(QObject* parent = nullptr);

    // The application model shown; an AppModel, or none.
    QObject* modelObject() const;
    void setModel(QObject* model);
    // The root view shows the screen: each showing starts anew.
    bool shown() const { return shown_; }
    void setShown(bool shown);

    // An unlock started here is running.
    bool busy() const { return busy_; }
    // The last unlock started here did not unlock.
    bool failed() const { return failed_; }
    // Failed unlocks since the screen was shown.
    int shake() const { return shake_; }
    bool confirmErase() const { return confirmErase_; }
    void setConfirmErase(bool on);
    // Whether the keyring holds the key's marker, as last looked up: on
    // showing, on becoming active and after an erase.
    bool keyExists() const { return keyExists_; }
    // "Unlock with …" or, while busy, "Waiting for …", with the name of
    // the presence check.
    QString unlockLabel() const;
    bool noPassword() const;
    Step step() const { return step_; }
    QObject* accountObject() const;

    // The button and Return: an unlock, unless one runs or there is no
    // key.
    Q_INVOKABLE void press();
    // "Erase": forgets the vault and its key, then looks for the key again.
    Q_INVOKABLE void erase();
    // "Use Recovery Code" and, after the form signed in, its way on: the
    // code entry when the core holds a session, else the sign-in.
    Q_INVOKABLE void useRecoveryCode();
    Q_INVOKABLE void signedIn() { useRecoveryCode(); }
    // Back to the unlock page.
    Q_INVOKABLE void back();

    // The one place an unlock starts.
    QCoro::Task<> unlock();

signals:
    void modelChanged();
    void shownChanged();
    void busyChanged();
    void failedChanged();
    void shakeChanged();
    void confirmEraseChanged();
    void keyExistsChanged();
    void labelChanged();
    void noPasswordChanged();
    void stepChanged();

private:
    // Shown with a model: starts anew.
    void showing();
    void lookForKey();
    void becameActive();
    QCoro::Task<> eraseVault();
    QCoro::Task<> toRecovery();
    void setStep(Step step);

    QPointer<AppModel> model_;
    QList<QMetaObject::Connection> connections_;
    bool shown_ = false;
    bool busy_ = false;
    bool failed_ = false;
    int shake_ = 0;
    bool confirmErase_ = false;
    bool keyExists_ = false;
    Step step_ = Step::Unlock;
    Generation recoveryRuns_;
    // The last deactivation came while a presence prompt was up: its
    // window took the focus, and closing it gives it back.
    bool leftForPrompt_ = false;
};

}  // namespace tb::app
