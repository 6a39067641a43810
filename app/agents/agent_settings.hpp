// The local part of the AI Agents tab: whether agents can be allowed now,
// the time-left and description lines of its rows, and the refresh of the
// local grants and runs every 15 seconds while the tab is on screen.
#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <chrono>

#include "agent_access.hpp"
#include "tasks.hpp"

namespace tb::app {

class AppModel;
class CommandLineSwitch;

class AgentSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The window's AppModel, its SettingsModel and the local agents' model
    // (unset: the shared one).
    Q_PROPERTY(QObject* model READ modelObject WRITE setModel NOTIFY changed)
    Q_PROPERTY(QObject* settings READ settingsObject WRITE setSettings NOTIFY changed)
    Q_PROPERTY(QObject* agents READ agentsObject WRITE setAgents NOTIFY changed)
    Q_PROPERTY(bool canAllow READ canAllow NOTIFY canAllowChanged)
    // The wall time of the last refresh, which the time-left lines count
    // from.
    Q_PROPERTY(QDateTime now READ now NOTIFY nowChanged)
    // The fixed font's family as the font matcher resolves it: a styled
    // text's face takes no generic name such as "monospace".
    Q_PROPERTY(QString fixedFamily READ fixedFamily CONSTANT)

public:
    static constexpr std::chrono::seconds every{15};

    explicit AgentSettingsModel(QObject* parent = nullptr);
    // Gone counts as hidden.
    ~AgentSettingsModel() override;

    QObject* modelObject() const;
    QObject* settingsObject() const;
    QObject* agentsObject() const { return &agents(); }
    void setModel(QObject* model);
    void setSettings(QObject* settings);
    void setAgents(QObject* agents);
    AgentAccess& agents() const;

    // The client is there, the command line may use the vault, the vault
    // is open and no grant is under way.
    bool canAllow() const { return canAllow_; }
    QDateTime now() const { return now_; }
    static QString fixedFamily();

    // The tab came on screen: refreshes now and every 15 seconds until
    // hidden. A refresh already running completes; no further one starts.
    Q_INVOKABLE void shown();
    Q_INVOKABLE void hidden();
    bool looping() const { return looping_; }

    Q_INVOKABLE QString left(const QVariant& grant, const QDateTime& now) const;
    Q_INVOKABLE QString describe(const QVariant& run) const;
    // "2d 3h left · commands run: 3": at least a minute, the two largest
    // units of days, hours and minutes, cut short.
    static QString left(const AgentGrant& grant, const QDateTime& now);
    // "at · client · place · finished", the empty parts left out.
    static QString describe(const AgentRun& run);

signals:
    void changed();
    void canAllowChanged();
    void nowChanged();

private:
    QCoro::Task<> loop(CancelToken stop);
    void update();
    QDateTime wall() const;
    // The settings, while they are there.
    const CommandLineSwitch* commandLine() const;

    QPointer<AppModel> model_;
    QPointer<QObject> settings_;
    QPointer<AgentAccess> agents_;
    QList<QMetaObject::Connection> watched_;
    CancelToken stop_;
    bool looping_ = false;
    bool canAllow_ = false;
    QDateTime now_;
};

}  // namespace tb::app
