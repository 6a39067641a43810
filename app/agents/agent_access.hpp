// Local agents: the grants through which AI agents on this computer run
// commands with a vault's secrets, and the log of what they ran. Both live
// in the command-line client, which this model runs with its "agent"
// sub-commands and whose JSON output it reads. Main thread only; every
// stored property notifies only a change.
#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <optional>

#include "shared.hpp"

class QJsonObject;

namespace tb::app {

class Clock;
class Settings;

// One vault's grant, as the client's status lists it.
struct AgentGrant {
    Q_GADGET
    Q_PROPERTY(QString vault MEMBER vault)
    Q_PROPERTY(QStringList names MEMBER names)
    Q_PROPERTY(bool limited MEMBER limited)
    Q_PROPERTY(QDateTime expires MEMBER expires)
    Q_PROPERTY(int runs MEMBER runs)

public:
    QString vault;  // the vault's name, as passed back after "-p"
    QStringList names;
    bool limited = false;
    QDateTime expires = distantPast();
    int runs = 0;

    bool operator==(const AgentGrant&) const = default;

    // Missing or mistyped keys give the defaults above.
    static AgentGrant read(const QJsonObject& o);
    // Where an unreadable end lies: long gone.
    static QDateTime distantPast();
};

// One command an agent ran, or was refused, from the client's log.
struct AgentRun {
    Q_GADGET
    Q_PROPERTY(int id MEMBER id)
    Q_PROPERTY(QString at MEMBER at)
    Q_PROPERTY(QString event MEMBER event)
    Q_PROPERTY(QString client MEMBER client)
    Q_PROPERTY(QString command MEMBER command)
    Q_PROPERTY(QString place MEMBER place)
    Q_PROPERTY(QVariant exit READ exitValue)

public:
    int id = 0;  // the entry's place in the log's output
    QString at;
    QString event;  // "run" or "refused"
    QString client;
    QString command;
    QString place;  // the environments, joined with ", "
    std::optional<int> exit;

    QVariant exitValue() const { return exit ? QVariant(*exit) : QVariant(); }
    bool operator==(const AgentRun&) const = default;

    // None for an entry whose event is neither "run" nor "refused".
    static std::optional<AgentRun> read(const QJsonObject& o, int id);
};

class AgentAccess : public QObject, public Shared<AgentAccess> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantList grants READ grantList NOTIFY grantsChanged)
    Q_PROPERTY(QVariantList runs READ runList NOTIFY runsChanged)
    Q_PROPERTY(QString problem READ problemText NOTIFY problemChanged)
    Q_PROPERTY(bool granting READ granting NOTIFY grantingChanged)

public:
    using Grant = AgentGrant;
    using Run = AgentRun;

    struct Parts {
        Settings& settings;
        Clock& clock;
        QString client;
    };

    // How long the lock's revoke may take before the client is killed:
    // the lock must reach the core while logind still delays the sleep.
    static constexpr std::chrono::seconds lock_limit{2};

    // On the shared settings, the system clock and the program's client.
    explicit AgentAccess(QObject* parent);
    AgentAccess(Parts parts, QObject* parent);
    using Shared<AgentAccess>::create;

    // Test seams: the client run and the clock the lock's limit counts on.
    void setClient(QString path) { client_ = std::move(path); }
    void setClock(Clock& clock) { clock_ = &clock; }
    const QString& client() const { return client_; }

    const QList<Grant>& grants() const { return grants_; }
    const QList<Run>& runs() const { return runs_; }
    const std::optional<QString>& problem() const { return problem_; }
    bool granting() const { return granting_; }
    QVariantList grantList() const;
    QVariantList runList() const;
    QString problemText() const { return problem_.value_or(QString()); }

    void setGrants(QList<Grant> grants);
    void setRuns(QList<Run> runs);
    void setProblem(std::optional<QString> problem);
    void setGranting(bool granting);

    // Whether the client is an executable file; read anew every time.
    bool available() const;
    // "agentEndOnLock", on unless stored as false.
    bool endOnLock() const;

    // Re-reads grants and runs; a list keeps its value when its read
    // cannot start or gives no JSON array of objects. Never fails.
    QCoro::Task<> refresh();
    // Asks for a grant of the vault, named as stored, for hours (keys:
    // empty for the whole vault). A failure shows in problem.
    QCoro::Task<> grant(QString vault, int hours, QStringList keys);
    // Ends that vault's grant, or every grant, then refreshes.
    QCoro::Task<> revoke(std::optional<Grant> grant);
    // The application locked: ends every grant while endOnLock holds, the
    // client at most lock_limit long; grants empty only once it has.
    QCoro::Task<> locked();

    // For the views, without waiting: a grant of the whole vault, and the
    // end of one grant (a Grant) or of all (anything else).
    Q_INVOKABLE void allow(const QString& vault, int hours);
    Q_INVOKABLE void end(const QVariant& grant);

    // The first line of text that is not blank once blanks and tabs are
    // trimmed, without a leading "Error: ".
    static std::optional<QString> firstLine(const QString& text);

signals:
    void grantsChanged();
    void runsChanged();
    void problemChanged();
    void grantingChanged();

private:
    Settings* settings_;
    Clock* clock_;
    QString client_;
    QList<Grant> grants_;
    QList<Run> runs_;
    std::optional<QString> problem_;
    bool granting_ = false;
};

}  // namespace tb::app
