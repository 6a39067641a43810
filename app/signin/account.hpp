// The service account as the front end knows it: what the service last
// said about the signed-in account, the state of a sign-in, the service
// address; loading, signing out and deleting; and the one mapper from a
// failure to the sentence the user reads. One per application model, on
// the main thread. Whether anyone is signed in is the model's account.
#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <memory>
#include <optional>

#include "app_error.hpp"
#include "app_parts.hpp"
#include "native_signin.hpp"
#include "tasks.hpp"

class QJSEngine;
class QQmlEngine;

namespace tb::app {

class AppModel;
class Clock;
class Settings;
class Workspace;

// A web sign-in attempt as Account::startNative() gives it: g++ 12 cannot
// compile QCoro's awaiting of a std::expected whose value converts from a
// null pointer, which a bare shared_ptr does.
struct NativeAttempt {
    std::shared_ptr<NativeSignIn> signIn;
};

class Account : public QObject, public AccountRuns {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QJsonObject info READ infoObject NOTIFY infoChanged)
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY busyChanged)
    Q_PROPERTY(QString problem READ problemText NOTIFY problemChanged)
    Q_PROPERTY(QString server READ server WRITE setServer NOTIFY serverChanged)
    Q_PROPERTY(QString cleanServer READ cleanServer NOTIFY serverChanged)
    Q_PROPERTY(bool traveling READ traveling NOTIFY infoChanged)
    Q_PROPERTY(QUrl site READ site CONSTANT)

public:
    // A device-code sign-in waiting for the person: the code to confirm
    // and the page to confirm it on.
    struct DeviceCode {
        QString code;
        QUrl url;
        bool operator==(const DeviceCode&) const = default;
    };

    // TB_SERVICE_URL when it is an http(s) address, else the build's
    // service address; read once.
    static QString defaultServer();

    // clock: where the device-code sign-in sleeps between polls.
    Account(AppModel& model, Settings& settings, Clock& clock, QObject* parent);
    // The shared application model's.
    static Account& shared();
    static Account* create(QQmlEngine*, QJSEngine*);

    const std::optional<QJsonObject>& info() const { return info_; }
    QJsonObject infoObject() const { return info_.value_or(QJsonObject()); }
    bool busy() const { return busy_; }
    const std::optional<DeviceCode>& code() const { return code_; }
    const std::optional<QString>& problem() const { return problem_; }
    QString problemText() const { return problem_.value_or(QString()); }
    const QString& server() const { return server_; }

    // Every assignment of info notifies; the other four only a change.
    // Each assignment of server is also stored as "server", never read.
    void setInfo(std::optional<QJsonObject> info);
    void setBusy(bool busy);
    void setCode(std::optional<DeviceCode> code);
    void setProblem(std::optional<QString> problem);
    void setServer(const QString& server);

    // server without leading and trailing blanks; the default when that
    // leaves nothing. Line breaks stay.
    QString cleanServer() const;
    // "travel_mode" of info when it is a flag, else false.
    bool traveling() const;
    // The service's pages live under the default address.
    static QUrl site();
    // The service's public domain name, for an address without a host.
    static constexpr char publicDomain[] = "tambrel.io";

    // Refreshes info with "me"; without an account empties it. A failure
    // keeps what was there, and a reply that comes after the account
    // changed, a sign-out or a deletion is dropped.
    QCoro::Task<> load() override;
    // Always signs out here, whatever the service says.
    QCoro::Task<> signOut();
    // True when the service deleted the account; else problem says why.
    QCoro::Task<bool> deleteAccount();

    // ---- the device-code sign-in (account_signin.cpp) ----

    // The poll interval when the start reply gives none above 0.
    static constexpr std::chrono::milliseconds default_poll{3000};
    // Opens the page with the code to confirm, then polls one interval
    // apart until approved, cancelled or failed.
    QCoro::Task<> signIn();
    // Forgets the code shown and tells the core; the running sign-in ends
    // quietly at its next look at the code.
    QCoro::Task<> cancel();
    Q_INVOKABLE void startSignIn();
    Q_INVOKABLE void cancelSignIn();
    // A page the browser may be sent to: https, or http on a loopback
    // host.
    static bool openablePage(const QUrl& url);

    // ---- the e-mail-code sign-in (account_web.cpp) ----

    // The web sign-in attempt that sending a code started; none after a
    // completed or failed completion.
    const std::shared_ptr<NativeSignIn>& native() const { return native_; }
    // A new attempt in the core and its client at the web sign-in server.
    QCoro::Task<Expected<NativeAttempt>> startNative();
    // Starts a fresh attempt and has a code mailed; none on failure, with
    // problem set.
    QCoro::Task<std::optional<NativeSignIn::Sent>> sendCode(QString email);
    // Checks the code in the attempt (a fresh one when none is kept) and
    // completes the sign-in with the hand-off link.
    QCoro::Task<> verifyCode(QString email, QString code);
    // Hands the link to the core, which uses the attempt up either way.
    QCoro::Task<Expected<void>> complete(QString link);
    // A fresh attempt, its Google page in the browser, and the link the
    // page hands back; nothing when the person cancels.
    QCoro::Task<> signInWithGoogle();
    Q_INVOKABLE void startGoogle();
    // The application's own link scheme.
    static constexpr const char* scheme = "tambrel";

    // The user's sentence for a failure: a core error is judged by its
    // code, then like any other error by its message. Workspace codes speak
    // of the model's current workspace.
    QString explain(const AppError& error) const;
    static QString explain(const AppError& error, const Workspace* in);
    // For an error described by that text alone.
    static QString explain(const QString& description);

    // The sentence for a workspace error code, about that workspace (may be
    // none); none for any other code. Codes compare exactly. The model's
    // workspace_problem.
    static std::optional<QString> workspaceProblem(const QString& code, const Workspace* in);

signals:
    void infoChanged();
    void busyChanged();
    void codeChanged();
    void problemChanged();
    void serverChanged();

private:
    AppModel& model_;
    Settings& settings_;
    Clock& clock_;
    std::optional<QJsonObject> info_;
    bool busy_ = false;
    std::optional<DeviceCode> code_;
    std::optional<QString> problem_;
    QString server_;
    std::shared_ptr<NativeSignIn> native_;
    // A change of account, a sign-out and a deletion start a new era: "me"
    // replies asked for in an older one are stale.
    Generation requests_;
    quint64 era_ = 0;
};

}  // namespace tb::app
