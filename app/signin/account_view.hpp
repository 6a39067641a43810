// The Account tab of the Settings window: which pane shows (signed out,
// waiting for a device-code sign-in, signed in), the account's load on
// showing and on each change of account, the confirmations, Sync Now; and
// the one-line sync status. The pane does no work of its own: the account
// model signs in and out, the application model syncs. Main thread only;
// one per pane.
#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <chrono>

#include "tasks.hpp"

namespace tb::app {

class Account;
class AppModel;
class Sync;

class AccountViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QObject* account READ accountObject NOTIFY modelChanged)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(Pane pane READ pane NOTIFY paneChanged)
    Q_PROPERTY(QString userCode READ userCode NOTIFY userCodeChanged)
    Q_PROPERTY(bool confirmSignOut READ confirmSignOut WRITE setConfirmSignOut NOTIFY confirmSignOutChanged)
    Q_PROPERTY(bool confirmDelete READ confirmDelete WRITE setConfirmDelete NOTIFY confirmDeleteChanged)
    Q_PROPERTY(bool syncing READ syncing NOTIFY syncingChanged)
    Q_PROPERTY(QString footnote READ footnote CONSTANT)

public:
    enum class Pane { SignedOut, Waiting, SignedIn };
    Q_ENUM(Pane)

    explicit AccountViewModel(QObject* parent = nullptr);

    // The application model shown; an AppModel, or none. Its account model
    // is the one signed in and out.
    QObject* modelObject() const;
    void setModel(QObject* model);
    QObject* accountObject() const;
    // The pane is on screen: loads the account, and again on each change
    // of account while shown.
    bool shown() const { return shown_; }
    void setShown(bool shown);

    Pane pane() const { return pane_; }
    // The device-code sign-in's code to confirm; empty when none waits.
    QString userCode() const;
    bool confirmSignOut() const { return confirmSignOut_; }
    void setConfirmSignOut(bool on);
    bool confirmDelete() const { return confirmDelete_; }
    void setConfirmDelete(bool on);
    // A Sync Now started here is running.
    bool syncing() const { return syncing_; }
    // Under the sign-in button: the service's web address.
    static QString footnote();

    // "Sign In or Create an Account": nothing while a sign-in runs.
    Q_INVOKABLE void signIn();
    Q_INVOKABLE void cancel();
    // The waiting sign-in's page again, in the browser; starts nothing.
    Q_INVOKABLE void openPageAgain();
    Q_INVOKABLE void syncNow();
    // The dialogs' confirming choices; each closes its dialog.
    Q_INVOKABLE void signOut();
    Q_INVOKABLE void deleteAccount();

    QCoro::Task<> sync();

signals:
    void modelChanged();
    void shownChanged();
    void paneChanged();
    void userCodeChanged();
    void confirmSignOutChanged();
    void confirmDeleteChanged();
    void syncingChanged();

private:
    Account* account() const;
    void updatePane();
    void load();

    QPointer<AppModel> model_;
    QList<QMetaObject::Connection> connections_;
    bool shown_ = false;
    Pane pane_ = Pane::SignedOut;
    bool confirmSignOut_ = false;
    bool confirmDelete_ = false;
    bool syncing_ = false;
    // One load per account: a change of account cancels the older one.
    KeyedTask loads_;
};

// The sync status line: its state and text, the text recomputed every 30
// seconds from when the label is shown, on the model's clock.
class SyncLabelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(State state READ state NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    // The offline state's reason, as hover help.
    Q_PROPERTY(QString help READ help NOTIFY changed)

public:
    enum class State { Synced, Offline, Off, Syncing };
    Q_ENUM(State)

    static constexpr std::chrono::seconds refresh{30};

    explicit SyncLabelModel(QObject* parent = nullptr);

    QObject* modelObject() const;
    void setModel(QObject* model);
    bool shown() const { return shown_; }
    void setShown(bool shown);

    State state() const { return state_; }
    const QString& text() const { return text_; }
    const QString& help() const { return help_; }

    // What the label says of that state at now.
    static QString text(const Sync& sync, const QDateTime& now);
    // "Up to date" under a minute after at (and for an at still to come),
    // else "Synced " and how long ago in words.
    static QString synced(const QDateTime& at, const QDateTime& now);

signals:
    void modelChanged();
    void shownChanged();
    void changed();

private:
    void update();
    QCoro::Task<> tick(quint64 showing);

    QPointer<AppModel> model_;
    QMetaObject::Connection syncWatch_;
    bool shown_ = false;
    State state_ = State::Off;
    QString text_;
    QString help_;
    // Each showing has its own 30-second loop; an older one ends.
    Generation showings_;
    quint64 showing_ = 0;
};

}  // namespace tb::app
