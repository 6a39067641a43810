// The desktop services: the core's bridge, SSH agent and command-line
// sockets kept in line with the settings, the loop that fetches the core's
// desktop events and carries them out, and the command-line approvals.
#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <optional>

#include "app_parts.hpp"
#include "approvals.hpp"
#include "core.hpp"
#include "shared.hpp"
#include "site_icons.hpp"
#include "tasks.hpp"

namespace tb::app {

class AppModel;
class Clock;
class Presence;
class Settings;

// Splits the packaged extension ids at commas: pieces trimmed of spaces
// and tabs, empty ones dropped, in their order.
QStringList split_extension_ids(const QString& packaged);

// The local sockets and their approvals. Main thread only.
class Services : public QObject, public Shared<Services>, public VaultFollowers {
    Q_OBJECT
    Q_PROPERTY(QString browserProblem READ browserProblemText NOTIFY browserProblemChanged)
    Q_PROPERTY(QString sshProblem READ sshProblemText NOTIFY sshProblemChanged)
    Q_PROPERTY(QString cliProblem READ cliProblemText NOTIFY cliProblemChanged)
    Q_PROPERTY(QVariantList cliGrants READ cliGrantList NOTIFY cliGrantsChanged)

public:
    // Where the programs the core names to others are.
    struct Locations {
        // The browser bridge, registered with the browsers.
        QString bridge;
        // This program, which the bridge starts when nobody answers.
        QString app;
        // The command-line client, whose processes the core accepts.
        QString cliPath;
        // Further browser-extension ids, possibly none.
        QStringList extensionIds;

        // "tambrel-bridge" beside this program, this program, the client
        // of command_line_client() and the ids packaged at build time.
        static Locations system();
    };
    struct Parts {
        AppModel& model;
        Settings& settings;
        Clock& clock;
        // The owner check before a command-line request is allowed.
        Presence& presence;
        Locations locations;
        // Ends local agents' grants when the vault locks.
        std::function<QCoro::Task<>()> agentsLocked;
        // Shows an alert and answers the index of the button chosen.
        std::function<QCoro::Task<int>(Approval)> ask;

        // The shared model, settings, presence check and alert, the
        // machine's clock.
        static Parts system();
    };

    // On the system's parts, taken at first use.
    explicit Services(QObject* parent);
    Services(Parts parts, QObject* parent);
    ~Services() override;

    // The controller the application model drives: the shared one, unless
    // a test put in its own.
    static Services& current();
    static void use(Services* services);

    // Why the browser bridge, the SSH agent or the command-line socket
    // could not be brought in line with the settings.
    const std::optional<QString>& browserProblem() const { return browserProblem_; }
    const std::optional<QString>& sshProblem() const { return sshProblem_; }
    const std::optional<QString>& cliProblem() const { return cliProblem_; }
    QString browserProblemText() const { return browserProblem_.value_or(QString()); }
    QString sshProblemText() const { return sshProblem_.value_or(QString()); }
    QString cliProblemText() const { return cliProblem_.value_or(QString()); }
    void setBrowserProblem(std::optional<QString> p) { set(browserProblem_, std::move(p), &Services::browserProblemChanged); }
    void setSshProblem(std::optional<QString> p) { set(sshProblem_, std::move(p), &Services::sshProblemChanged); }
    void setCliProblem(std::optional<QString> p) { set(cliProblem_, std::move(p), &Services::cliProblemChanged); }
    // One object per command-line approval, as the core lists them.
    const QJsonArray& cliGrants() const { return cliGrants_; }
    QVariantList cliGrantList() const { return cliGrants_.toVariantList(); }
    // Always signals.
    void setCliGrants(QJsonArray grants) {
        cliGrants_ = std::move(grants);
        emit cliGrantsChanged();
    }
    // The event loop has been started.
    bool listening() const { return listening_; }

    // The core's approvals; none when it cannot list them.
    QCoro::Task<> refreshCliGrants();
    // Ends every command-line approval; a failure shows in the re-read.
    QCoro::Task<> revokeCliGrants();
    // Brings the sockets in line with the settings as they are now, then
    // re-reads the approvals and starts the event loop. One run at a time:
    // a call during a run waits for one more run after it.
    QCoro::Task<> apply() override;
    // The vault locked: approvals and local agents' grants end.
    QCoro::Task<> locked() override;
    // The program ends: the three sockets stop, and their files go.
    QCoro::Task<> stop();

signals:
    void browserProblemChanged();
    void sshProblemChanged();
    void cliProblemChanged();
    void cliGrantsChanged();

private:
    void set(std::optional<QString>& field, std::optional<QString> value, void (Services::*changed)()) {
        if (field == value) return;
        field = std::move(value);
        emit(this->*changed)();
    }
    Parts& parts();
    QCoro::Task<> applyOnce();
    QCoro::Task<> applyBrowser(bool on);
    void listen();
    static QCoro::Task<> loop(Services* services);
    QCoro::Task<> handle(QJsonObject event);
    QCoro::Task<> unlockForRequest();
    QCoro::Task<> approve(QJsonObject event);
    QCoro::Task<> approveCommand(QJsonObject event);

    std::optional<Parts> parts_;
    Coalesced applying_;
    std::optional<QString> browserProblem_, sshProblem_, cliProblem_;
    QJsonArray cliGrants_;
    bool listening_ = false;
    bool unlocking_ = false;
};

}  // namespace tb::app
