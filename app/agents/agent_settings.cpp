/*
 * Works out whether a grant can be offered now, paces the refresh of the agents' lists while the
 * tab is shown, and words their rows. The offer depends on several objects, so one method
 * recomputes it whenever a setter runs, a watched object reports a change or a refresh ends.
 * Showing the tab starts a loop under a new cancel token; hiding it cancels that token. The row
 * texts are static functions of a record and a time, with thin wrappers that unpack QML's
 * variants.
 */
#include "agent_settings.hpp"

#include <QFontDatabase>
#include <QFontInfo>
#include <algorithm>

#include "app_model.hpp"
#include "clock.hpp"
#include "command_line_switch.hpp"
#include "notify.hpp"

namespace tb::app {

AgentSettingsModel::AgentSettingsModel(QObject* parent) : QObject(parent) { update(); }

AgentSettingsModel::~AgentSettingsModel() { hidden(); }

QObject* AgentSettingsModel::modelObject() const { return model_.data(); }
QObject* AgentSettingsModel::settingsObject() const { return settings_.data(); }
// Falls back to the shared model both when none was set and when the one set has been destroyed,
// since the guarded pointer is then null.
AgentAccess& AgentSettingsModel::agents() const { return agents_ ? *agents_ : AgentAccess::shared(); }

void AgentSettingsModel::setModel(QObject* model) {
    if (model_ == model) return;
    if (model_) disconnect(model_, nullptr, this, nullptr);
    // An object of another type becomes null here, which also turns canAllow off.
    model_ = qobject_cast<AppModel*>(model);
    if (model_) connect(model_, &AppModel::phaseChanged, this, &AgentSettingsModel::update);
    update();
    emit changed();
}

void AgentSettingsModel::setSettings(QObject* settings) {
    if (settings_ == settings) return;
    if (settings_) disconnect(settings_, nullptr, this, nullptr);
    auto* cli = dynamic_cast<CommandLineSwitch*>(settings);
    // An object without the CommandLineSwitch interface is treated as no settings at all.
    settings_ = cli ? settings : nullptr;
    if (cli) cli->onCliAppChanged(this, [this] { update(); });
    update();
    emit changed();
}

void AgentSettingsModel::setAgents(QObject* agents) {
    if (agents_ == agents) return;
    // Disconnects by stored connection and not through agents_: while that is null, the connection
    // belongs to the shared model. Emptying the list is what lets update connect to the new one.
    for (const auto& c : std::as_const(watched_)) disconnect(c);
    watched_.clear();
    agents_ = qobject_cast<AgentAccess*>(agents);
    update();
    emit changed();
}

void AgentSettingsModel::update() {
    // Connects only while nothing is watched; update runs often and would otherwise add a
    // connection each time.
    if (watched_.isEmpty())
        watched_ << connect(&agents(), &AgentAccess::grantingChanged, this, &AgentSettingsModel::update);
    // The client's presence is read anew here, as after every refresh.
    const bool can = agents().available() && commandLine() && commandLine()->cliApp() && model_ &&
                     model_->phase() == AppModel::Phase::Unlocked && !agents().granting();
    if (can != canAllow_) {
        canAllow_ = can;
        emit canAllowChanged();
    }
}

QString AgentSettingsModel::fixedFamily() {
    return QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
}

const CommandLineSwitch* AgentSettingsModel::commandLine() const {
    // Cast anew from the guarded QObject pointer on each call, so settings that were destroyed
    // read as null and not as a stale interface pointer.
    return settings_ ? dynamic_cast<const CommandLineSwitch*>(settings_.data()) : nullptr;
}

QDateTime AgentSettingsModel::wall() const { return model_ ? model_->clock().wall() : Clock::system().wall(); }

void AgentSettingsModel::shown() {
    if (looping_) return;
    looping_ = true;
    // Each loop gets its own token. If the tab is hidden and shown again within one 15-second
    // sleep, the old loop wakes to its cancelled token and ends, while the new one carries on.
    stop_ = CancelToken{};
    loop(stop_);
}

void AgentSettingsModel::hidden() {
    // Does not wake a sleeping loop, which ends when its sleep is over.
    stop_.cancel();
    looping_ = false;
}

QCoro::Task<> AgentSettingsModel::loop(CancelToken stop) {
    QPointer self(this);
    QPointer<AgentAccess> agents = &this->agents();
    Clock* clock = model_ ? &model_->clock() : &Clock::system();
    while (!stop.cancelled() && agents) {
        co_await agents->refresh();
        if (!self) co_return;
        // A refresh that finishes after the tab was hidden leaves now and canAllow alone.
        // Otherwise the time is taken after the refresh, so the time-left lines count from when
        // the lists were read.
        if (!stop.cancelled()) {
            assign(now_, wall(), this, &AgentSettingsModel::nowChanged);
            update();
        }
        if (stop.cancelled()) co_return;
        co_await clock->sleep(every);
        if (!self) co_return;
    }
}

QString AgentSettingsModel::left(const QVariant& grant, const QDateTime& now) const {
    // The stored time is invalid until the first refresh ends; the wall time stands in until then.
    return left(grant.value<AgentGrant>(), now.isValid() ? now : wall());
}

QString AgentSettingsModel::describe(const QVariant& run) const { return describe(run.value<AgentRun>()); }

QString AgentSettingsModel::left(const AgentGrant& grant, const QDateTime& now) {
    // The floor of 60 seconds makes at least one unit non-zero, so the duration is never empty; a
    // grant already over reads "1m".
    const qint64 seconds = std::max<qint64>(60, now.secsTo(grant.expires));
    const qint64 units[] = {seconds / 86400, seconds % 86400 / 3600, seconds % 3600 / 60};
    const QString forms[] = {tr("%1d"), tr("%1h"), tr("%1m")};
    QStringList parts;
    // Takes the first two units that are not zero: 183900 seconds are 2d, 3h and 5m and give "2d
    // 3h", while 86700 seconds have no hours and give "1d 5m".
    for (int i = 0; i < 3 && parts.size() < 2; ++i)
        if (units[i] != 0) parts << forms[i].arg(units[i]);
    const QString duration = parts.join(u' ');
    if (grant.runs != 0) return tr("%1 left · commands run: %2").arg(duration).arg(grant.runs);
    return tr("%1 left · not used yet").arg(duration);
}

QString AgentSettingsModel::describe(const AgentRun& run) {
    QString status;
    // Refusal is tested first, so any exit code on such an entry is ignored. A run without an exit
    // code gets an empty status, which the loop below drops along with its separator.
    if (run.event == QLatin1String("refused")) status = tr("refused");
    else if (!run.exit) status = QString();
    else if (*run.exit != 0) status = tr("exit %1").arg(*run.exit);
    else status = tr("finished");
    QStringList parts;
    for (const QString& part : {run.at, run.client, run.place, status})
        if (!part.isEmpty()) parts << part;
    return parts.join(QStringLiteral(" · "));
}

}  // namespace tb::app
