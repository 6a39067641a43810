// The desktop services and AutoFill as the application model and the
// General settings drive them, and the website-icon store. Stand-ins until
// those land: each operation only records the call, but for the
// command-line approvals, which the core lists and revokes.
#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <optional>

#include "agent_access.hpp"
#include "call_log.hpp"
#include "core.hpp"
#include "shared.hpp"
#include "site_icons.hpp"

namespace tb::app {

// The local sockets and their approvals.
class Services : public QObject, public Shared<Services> {
    Q_OBJECT
    Q_PROPERTY(QString browserProblem READ browserProblemText NOTIFY browserProblemChanged)
    Q_PROPERTY(QString sshProblem READ sshProblemText NOTIFY sshProblemChanged)
    Q_PROPERTY(QString cliProblem READ cliProblemText NOTIFY cliProblemChanged)
    Q_PROPERTY(QVariantList cliGrants READ cliGrantList NOTIFY cliGrantsChanged)

public:
    explicit Services(QObject* parent) : QObject(parent) {}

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

    // The core's approvals; none when it cannot list them.
    QCoro::Task<> refreshCliGrants() {
        QPointer self(this);
        QString method = QStringLiteral("desktop_cli_status");
        auto status = co_await Core::call(method);
        if (!self) co_return;
        QJsonArray grants;
        const QJsonValue listed = status ? status->toObject().value(QLatin1String("grants")) : QJsonValue();
        for (const auto& grant : listed.toArray())
            if (grant.isObject()) grants.append(grant);
        setCliGrants(grants);
    }
    // Ends every command-line approval; a failure shows in the re-read.
    QCoro::Task<> revokeCliGrants() {
        QPointer self(this);
        QString method = QStringLiteral("desktop_cli_revoke");
        (void)co_await Core::call(method);
        if (self) co_await refreshCliGrants();
    }
    // Brings the sockets in line with the settings for the new phase.
    QCoro::Task<> apply() {
        CallLog::shared().add(QStringLiteral("Services.apply"));
        co_return;
    }
    // The vault locked: approvals and local agents' grants end.
    QCoro::Task<> locked() {
        CallLog::shared().add(QStringLiteral("Services.locked"));
        co_await AgentAccess::shared().locked();
    }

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

    std::optional<QString> browserProblem_, sshProblem_, cliProblem_;
    QJsonArray cliGrants_;
};

class Autofill : public QObject, public Shared<Autofill> {
    Q_OBJECT
    Q_PROPERTY(QString problem READ problemText NOTIFY problemChanged)

public:
    explicit Autofill(QObject* parent) : QObject(parent) {}
    // The last AutoFill failure.
    const std::optional<QString>& problem() const { return problem_; }
    QString problemText() const { return problem_.value_or(QString()); }
    void setProblem(std::optional<QString> problem) {
        if (problem_ == problem) return;
        problem_ = std::move(problem);
        emit problemChanged();
    }
    void watch() { CallLog::shared().add(QStringLiteral("Autofill.watch")); }
    QCoro::Task<> refresh() {
        CallLog::shared().add(QStringLiteral("Autofill.refresh"));
        co_return;
    }
    QCoro::Task<> clear() {
        CallLog::shared().add(QStringLiteral("Autofill.clear"));
        co_return;
    }

signals:
    void problemChanged();

private:
    std::optional<QString> problem_;
};

}  // namespace tb::app
