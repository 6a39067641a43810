// AppModel: the front end's one application model, on the main thread,
// reached as AppModel::shared() and as the QML singleton AppModel. Views
// read its properties and call its operations; only it talks to Core.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "item_prefs.hpp"
#include "shared.hpp"

namespace tb::app {

class AppModel : public QObject, public Shared<AppModel> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString account READ accountText NOTIFY accountChanged)
    Q_PROPERTY(tb::app::ItemPrefs* prefs READ prefs CONSTANT)

public:
    // Which root screen shows; only refresh() moves it.
    enum class Phase { Starting, Onboarding, Locked, Unlocked };
    Q_ENUM(Phase)

    explicit AppModel(QObject* parent) : QObject(parent), prefs_(new ItemPrefs(this)) {}

    Phase phase() const { return phase_; }
    // The signed-in account's e-mail address, as the core's status has it.
    const std::optional<QString>& account() const { return account_; }
    QString accountText() const { return account_.value_or(QString()); }
    // The device's item preferences, loaded at start; never replaced.
    ItemPrefs* prefs() const { return prefs_; }

    // Starts the core, loads the item preferences from the data directory,
    // then reads the vault status into the phase.
    QCoro::Task<> start();
    // Asks the core for the vault status and brings the phase and the
    // account in line with it.
    QCoro::Task<> refresh();

signals:
    void phaseChanged();
    void accountChanged();

private:
    void report(const QString& message);

    ItemPrefs* const prefs_;
    Phase phase_ = Phase::Starting;
    std::optional<QString> account_;
};

}  // namespace tb::app
