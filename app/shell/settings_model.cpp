/*
 * Presents stored settings and the state of the desktop parts as properties for the Settings
 * window, keeping no copy of a value itself. A setter writes to Settings, whose change signal
 * comes back through changed() and leaves as the matching property signal; a write made elsewhere
 * therefore reaches the window by the same path. Setters that steer a running part also start its
 * work, but only when the stored value really changed. Longer work is spawned and not waited for.
 */
#include "settings_model.hpp"

#include <QJsonValue>
#include <QPointer>
#include <QVariantMap>

#include "app_model.hpp"
#include "autofill.hpp"
#include "clipboard.hpp"
#include "command_line_tool.hpp"
#include "desktop_services.hpp"
#include "quick_search.hpp"
#include "settings.hpp"
#include "site_icons.hpp"
#include "tasks.hpp"

namespace tb::app {
namespace {

// Names under which values are stored: after a rename the value saved under the old name is no
// longer found and the default applies.
const QString tab_key = QStringLiteral("settingsTab");
const QString menu_bar_key = QStringLiteral("menuBarItem");
const QString hot_key_key = QStringLiteral("quickSearchHotKey");
const QString auto_lock_key = QStringLiteral("autoLockSeconds");

const QString general = QStringLiteral("general");
const QString teams = QStringLiteral("teams");

}  // namespace

SettingsModel::SettingsModel(QObject* parent)
    : SettingsModel({Settings::shared(), QuickSearch::shared(), CommandLineTool::shared(), SiteIcons::shared(),
                     Services::shared(), Autofill::shared()},
                    parent) {}

SettingsModel::SettingsModel(Parts parts, QObject* parent) : QObject(parent), parts_(parts) {
    connect(&parts_.settings, &Settings::changed, this, &SettingsModel::changed);
    connect(&parts_.cli, &CommandLineTool::stateChanged, this, &SettingsModel::cliChanged);
}

void SettingsModel::changed(const QString& key) {
    using Signal = void (SettingsModel::*)();
    // The rows point at the keys, so no string is copied, and a key without a row emits nothing. A
    // new stored property needs its row here, or its bindings keep showing the old value after a
    // write.
    const std::pair<const QString*, Signal> signals_by_key[] = {
        {&tab_key, &SettingsModel::tabChanged},
        {&menu_bar_key, &SettingsModel::menuBarItemChanged},
        {&hot_key_key, &SettingsModel::hotKeyChanged},
        {&switches::browser.key, &SettingsModel::browserChanged},
        {&switches::ssh.key, &SettingsModel::sshChanged},
        {&switches::cli_app.key, &SettingsModel::cliAppChanged},
        {&switches::cli_shell_auto.key, &SettingsModel::cliShellAutoChanged},
        {&switches::cli_allow_other.key, &SettingsModel::cliAllowOtherChanged},
        {&switches::autofill_share.key, &SettingsModel::autofillShareChanged},
        {&switches::agent_end_on_lock.key, &SettingsModel::agentEndOnLockChanged},
        {&auto_lock_key, &SettingsModel::autoLockChanged},
    };
    for (const auto& [name, signal] : signals_by_key)
        if (*name == key) emit(this->*signal)();
}

bool SettingsModel::store(const QString& key, bool on) {
    // A copy taken ahead of set(). The value is read back afterwards rather than compared with the
    // argument, so a write that leaves Settings as it was returns false and starts no further
    // work.
    const auto before = parts_.settings.value(key);
    parts_.settings.set(key, on);
    return parts_.settings.value(key) != before;
}

void SettingsModel::storeAndApply(const QString& key, bool on) {
    if (!store(key, on)) return;
    // The lambda holds the Services pointer and not this, so the spawned work does not lean on the
    // settings model.
    spawn(&parts_.services, [services = &parts_.services] { services->apply(); });
}

// Only a missing tab becomes General here; an unknown tag comes back as stored and is mapped by
// shownTab().
QString SettingsModel::tab() const { return parts_.settings.text(tab_key).value_or(general); }
void SettingsModel::setTab(const QString& tab) { parts_.settings.set(tab_key, tab); }

// The default passed here has to match the one the key's other readers assume, or the switch shows
// a state that is not in force.
bool SettingsModel::menuBarItem() const { return setting_flag(parts_.settings, menu_bar_key, true); }
// The tray item follows the setting by itself.
void SettingsModel::setMenuBarItem(bool on) { store(menu_bar_key, on); }

bool SettingsModel::hotKey() const { return setting_flag(parts_.settings, hot_key_key, true); }
void SettingsModel::setHotKey(bool on) {
    // Reads the flag back after the write, so the registration follows what is stored; setting the
    // same value again leaves the registration alone.
    if (store(hot_key_key, on)) parts_.quickSearch.setHotKey(hotKey());
}

bool SettingsModel::browser() const { return setting_flag(parts_.settings, switches::browser); }
void SettingsModel::setBrowser(bool on) { storeAndApply(switches::browser.key, on); }
bool SettingsModel::ssh() const { return setting_flag(parts_.settings, switches::ssh); }
void SettingsModel::setSsh(bool on) { storeAndApply(switches::ssh.key, on); }
bool SettingsModel::cliApp() const { return setting_flag(parts_.settings, switches::cli_app); }
QMetaObject::Connection SettingsModel::onCliAppChanged(QObject* context, std::function<void()> changed) {
    // Fires for any change of the stored key, not just for setCliApp(), since the signal comes
    // from changed(). The connection ends with context or with this model; the returned handle can
    // end it sooner.
    return connect(this, &SettingsModel::cliAppChanged, context, std::move(changed));
}
void SettingsModel::setCliApp(bool on) { storeAndApply(switches::cli_app.key, on); }
bool SettingsModel::cliShellAuto() const { return setting_flag(parts_.settings, switches::cli_shell_auto); }
void SettingsModel::setCliShellAuto(bool on) { storeAndApply(switches::cli_shell_auto.key, on); }
bool SettingsModel::cliAllowOther() const { return setting_flag(parts_.settings, switches::cli_allow_other); }
void SettingsModel::setCliAllowOther(bool on) { storeAndApply(switches::cli_allow_other.key, on); }

bool SettingsModel::autofillShare() const { return setting_flag(parts_.settings, switches::autofill_share); }
void SettingsModel::setAutofillShare(bool on) { store(switches::autofill_share.key, on); }

bool SettingsModel::agentEndOnLock() const { return setting_flag(parts_.settings, switches::agent_end_on_lock); }
void SettingsModel::setAgentEndOnLock(bool on) { store(switches::agent_end_on_lock.key, on); }

double SettingsModel::autoLock() const { return AppModel::idleLock(parts_.settings); }
// Stored as given. The limit to the offered choices is applied on reading, by autoLock().
void SettingsModel::setAutoLock(double seconds) { parts_.settings.set(auto_lock_key, seconds); }

QVariantList SettingsModel::autoLockChoices() {
    QVariantList out;
    for (double seconds : AppModel::autoLockChoices)
        out << QVariantMap{{QStringLiteral("value"), seconds}, {QStringLiteral("name"), AppModel::autoLockName(seconds)}};
    return out;
}

// count() is in the delay's own unit, so the result is in seconds only while clear_delay is
// declared in seconds.
int SettingsModel::clipboardSeconds() { return int(Clipboard::clear_delay.count()); }

QString SettingsModel::cliStatus() const {
    // No default case, so the compiler's switch warning can point out a new state that has no text
    // here.
    switch (parts_.cli.state()) {
    case CommandLineTool::State::Missing: return {};
    case CommandLineTool::State::NotInstalled: return tr("Not installed");
    case CommandLineTool::State::Installed: return tr("In /usr/local/bin");
    case CommandLineTool::State::Stale: return tr("Points to an older copy of Tambrel");
    case CommandLineTool::State::Other: return tr("Another tambrel is in /usr/local/bin");
    }
    return {};
}

QString SettingsModel::cliButton() const {
    switch (parts_.cli.state()) {
    case CommandLineTool::State::NotInstalled: return tr("Install");
    case CommandLineTool::State::Installed: return tr("Remove");
    case CommandLineTool::State::Stale: return tr("Update");
    default: return {};
    }
}

void SettingsModel::cliAct() {
    // Updating a stale link is the same install() call as a first installation; Installed is the
    // one state that leads to remove().
    if (parts_.cli.state() == CommandLineTool::State::Installed) parts_.cli.remove();
    else parts_.cli.install();
}

QString SettingsModel::shownTab(const QString& stored, bool signedIn) {
    // A new tab has to be listed here, or choosing it shows General.
    static const QStringList tabs{general, QStringLiteral("account"), teams, QStringLiteral("agents"),
                                  QStringLiteral("emergency"), QStringLiteral("data")};
    // The stored tag is not rewritten: with "teams" stored, a signed-out user sees General, and
    // the same call gives "teams" again after signing in.
    if (!tabs.contains(stored) || (stored == teams && !signedIn)) return general;
    return stored;
}

// Expects the result of shownTab(), not the stored tag: an unknown tag would get 520 although
// General, which needs 740, is on show.
int SettingsModel::height(const QString& shown) { return shown == general ? generalHeight : otherHeight; }

QRect SettingsModel::fitted(QSize wanted, QRect area, int titleRoom) {
    // With no width, or no height left under the title bar, there is nothing to fit into. The
    // wanted size is kept, as bounding it would give an empty or negative size.
    if (area.width() <= 0 || area.height() <= titleRoom) return {area.topLeft(), wanted};
    // For 540 x 740 in an area of 1000 x 700 at (0, 0) with titleRoom 40, the size becomes 540 x
    // 660, x is 230 and y is 40. In 1920 x 1080 the size stays, x is 690 and y is 40 + (1040 -
    // 740) / 2 = 190.
    const QSize size = wanted.boundedTo(QSize(area.width(), area.height() - titleRoom));
    const int x = area.x() + (area.width() - size.width()) / 2;
    const int y = area.y() + titleRoom + (area.height() - titleRoom - size.height()) / 2;
    return {QPoint(x, y), size};
}

void SettingsModel::generalShown(bool first) {
    // The spawned refreshes may still be running when this method returns, so a caller can't count
    // on fresh values then.
    if (first) spawn(&parts_.autofill, [autofill = &parts_.autofill] { autofill->refresh(); });
    parts_.cli.refresh();
    spawn(&parts_.services, [services = &parts_.services] { services->refreshCliGrants(); });
}

void SettingsModel::revokeCliGrants() {
    spawn(&parts_.services, [services = &parts_.services] { services->revokeCliGrants(); });
}

void SettingsModel::eraseVault(QObject* model) {
    // The cast gives null for a null or foreign object, and nothing is started. The lambda keeps
    // the QPointer and tests it again, in case the model is gone when it is called.
    QPointer app = qobject_cast<AppModel*>(model);
    if (app) spawn(app, [app] { if (app) app->eraseVault(); });
}

// These conversions to QObject* need the full class definitions, which the header only
// forward-declares, so the bodies have to stay here.
QObject* SettingsModel::servicesObject() const { return &parts_.services; }
QObject* SettingsModel::autofillObject() const { return &parts_.autofill; }
QObject* SettingsModel::iconsObject() const { return &parts_.icons; }
QObject* SettingsModel::cliObject() const { return &parts_.cli; }

}  // namespace tb::app
