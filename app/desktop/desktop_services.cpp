/*
 * Keeps the core's browser bridge, SSH agent and command-line socket matching the stored settings,
 * and answers the events the core hands back. A run of applyOnce() sends the start or stop calls,
 * records each failure as a problem text, re-reads the grants and then starts the event loop. That
 * loop fetches one event at a time, and handle() passes it to the unlock, approval or model code.
 * The controller may be destroyed while a call is pending, so coroutines hold a QPointer to it and
 * test that before touching members again.
 */
#include "desktop_services.hpp"

#include <QCoreApplication>
#include <QFileInfo>
#include <chrono>

#include "agent_access.hpp"
#include "app_model.hpp"
#include "approval_window.hpp"
#include "clock.hpp"
#include "command_line_tool.hpp"
#include "setting_switches.hpp"
#include "settings.hpp"
#include "system_presence.hpp"

#ifndef TB_EXTENSION_IDS
#define TB_EXTENSION_IDS ""
#endif

namespace tb::app {
namespace {


// Not owned. Null means that current() falls back to the shared controller.
Services* used = nullptr;

// The failure's text for a problem field, or none on success.
std::optional<QString> problem(const Expected<QJsonValue>& reply) {
    if (reply) return std::nullopt;
    return reply.error().message;
}

}  // namespace

QStringList split_extension_ids(const QString& packaged) {
    QStringList ids;
    for (const QString& piece : packaged.split(QLatin1Char(','))) {
        qsizetype from = 0, to = piece.size();
        auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
        while (from < to && blank(piece[from])) ++from;
        while (to > from && blank(piece[to - 1])) --to;
        // For " ab ,,c" the first piece narrows to from 1 and to 3, which gives "ab"; the second
        // is empty and is dropped; the third gives "c".
        if (to > from) ids << piece.mid(from, to - from);
    }
    return ids;
}

Services::Locations Services::Locations::system() {
    // Filled by position, so the order here must follow the fields of Locations.
    return {QCoreApplication::applicationDirPath() + QStringLiteral("/tambrel-bridge"),
            QCoreApplication::applicationFilePath(), command_line_client(),
            split_extension_ids(QStringLiteral(TB_EXTENSION_IDS))};
}

Services::Parts Services::Parts::system() {
    return {AppModel::shared(),
            Settings::shared(),
            Clock::system(),
            SystemPresence::shared(),
            Locations::system(),
            []() -> QCoro::Task<> { co_await AgentAccess::shared().locked(); },
            ask_approval};
}

Services::Services(QObject* parent) : QObject(parent) {}

// With parts_ filled here, parts() never reaches for the system's. Parts holds references, so the
// model, settings, clock and presence check must outlive the controller.
Services::Services(Parts parts, QObject* parent) : QObject(parent) { parts_.emplace(std::move(parts)); }

Services::~Services() {
    // Only the controller in use clears the pointer; destroying another one leaves the current
    // choice alone.
    if (used == this) used = nullptr;
}

Services& Services::current() { return used ? *used : shared(); }

void Services::use(Services* services) { used = services; }

Services::Parts& Services::parts() {
    if (!parts_) parts_.emplace(Parts::system());
    return *parts_;
}

QCoro::Task<> Services::refreshCliGrants() {
    QPointer self(this);
    QString method = QStringLiteral("desktop_cli_status");
    auto status = co_await Core::call(method);
    if (!self) co_return;
    QJsonArray grants;
    // A failed call, a reply that is no object and a missing "grants" all end as an empty array,
    // which passes the check below and so clears the shown list.
    const QJsonValue listed = status ? status->toObject().value(QLatin1String("grants")) : QJsonValue();
    const QJsonArray all = listed.toArray();
    // A list holding anything but objects is no list.
    if (std::all_of(all.begin(), all.end(), [](const QJsonValue& grant) { return grant.isObject(); })) grants = all;
    setCliGrants(grants);
}

QCoro::Task<> Services::revokeCliGrants() {
    QPointer self(this);
    QString method = QStringLiteral("desktop_cli_revoke");
    (void)co_await Core::call(method);
    if (self) co_await refreshCliGrants();
}

QCoro::Task<> Services::apply() {
    QPointer self(this);
    // Named: g++ 12 destroys temporaries of a co_await twice.
    auto once = [self]() -> QCoro::Task<> {
        // A run can begin after a wait, when the controller may already be gone, so it is tested
        // again here.
        if (self) co_await self->applyOnce();
    };
    // The lambda is a coroutine that reads its capture from the closure object, so the closure
    // must live until the run ends; as a local of this frame it does.
    co_await applying_.run(once);
}

QCoro::Task<> Services::applyOnce() {
    QPointer self(this);
    const AppModel::Phase phase = parts().model.phase();
    // In any other phase nothing is sent and the event loop is not started, so apply() has to be
    // called again once the vault is locked or unlocked.
    if (phase != AppModel::Phase::Locked && phase != AppModel::Phase::Unlocked) co_return;
    const Settings& settings = parts().settings;
    // Read once per run, so every step of it follows the same settings.
    const bool browser = setting_flag(settings, switches::browser);
    const bool ssh = setting_flag(settings, switches::ssh);
    const bool cli = setting_flag(settings, switches::cli_app);
    const bool allow_other = setting_flag(settings, switches::cli_allow_other);
    const bool shell_auto = setting_flag(settings, switches::cli_shell_auto);

    // A browser problem does not end the run: the agent and the command-line socket are still
    // brought in line.
    co_await applyBrowser(browser);
    if (!self) co_return;

    QString agent = ssh ? QStringLiteral("desktop_agent_start") : QStringLiteral("desktop_agent_stop");
    const auto agent_reply = co_await Core::call(agent);
    if (!self) co_return;
    // A successful reply gives no text, so this also clears the problem left by an earlier run. A
    // failed stop is shown just like a failed start.
    setSshProblem(problem(agent_reply));

    QString socket = cli ? QStringLiteral("desktop_cli_start") : QStringLiteral("desktop_cli_stop");
    // Stays empty for the stop call.
    QJsonObject params;
    if (cli)
        params = {{QStringLiteral("cli_path"), parts().locations.cliPath},
                  {QStringLiteral("allow_other"), allow_other},
                  {QStringLiteral("shell_auto"), shell_auto}};
    const auto cli_reply = co_await Core::call(socket, params);
    if (!self) co_return;
    setCliProblem(problem(cli_reply));

    // Read after the socket call, so the list reflects the state that call left behind.
    co_await refreshCliGrants();
    if (!self) co_return;
    // Reached even when a socket reported a problem; on later runs it returns at once.
    listen();
}

QCoro::Task<> Services::applyBrowser(bool on) {
    QPointer self(this);
    QString method = on ? QStringLiteral("desktop_bridge_start") : QStringLiteral("desktop_bridge_stop");
    const auto served = co_await Core::call(method);
    if (!self) co_return;
    // When the start or stop fails, the registration with the browsers is left as it was and only
    // the problem is shown.
    if (!served) {
        setBrowserProblem(problem(served));
        co_return;
    }
    if (!on) {
        QString unregister = QStringLiteral("desktop_browser_unregister");
        const auto removed = co_await Core::call(unregister);
        if (self) setBrowserProblem(problem(removed));
        co_return;
    }
    const Locations& at = parts().locations;
    const QFileInfo bridge(at.bridge);
    // Tested before registering, so that browsers are not pointed at a program that cannot run.
    // The bridge call above has already succeeded by now and is not undone.
    if (at.bridge.isEmpty() || !bridge.isFile() || !bridge.isExecutable()) {
        // An earlier registration stays in place.
        setBrowserProblem(tr("tambrel-bridge is missing from the app (development build?)."));
        co_return;
    }
    QString register_ = QStringLiteral("desktop_browser_register");
    const QJsonObject params{{QStringLiteral("bridge"), at.bridge},
                             {QStringLiteral("app"), at.app},
                             {QStringLiteral("extension_ids"), QJsonArray::fromStringList(at.extensionIds)}};
    const auto registered = co_await Core::call(register_, params);
    if (self) setBrowserProblem(problem(registered));
}

QCoro::Task<> Services::locked() {
    QPointer self(this);
    // The reply is ignored, so the agents' grants below are ended even when this call fails.
    QString method = QStringLiteral("desktop_forget_grants");
    (void)co_await Core::call(method);
    if (!self) co_return;
    // A copy: the hook may outlive this controller's await.
    auto agents = parts().agentsLocked;
    // The hook may be unset, and calling an empty std::function throws.
    if (agents) co_await agents();
}

QCoro::Task<> Services::stop() {
    // One after the other, with failures ignored, so that one failed stop does not keep the rest
    // from being sent. No member is used, hence no QPointer.
    for (const char* name : {"desktop_bridge_stop", "desktop_agent_stop", "desktop_cli_stop"}) {
        QString method = QLatin1String(name);
        (void)co_await Core::call(method);
    }
}

void Services::listen() {
    if (listening_) return;
    // Set before the loop starts and never reset, so a controller starts at most one loop. The
    // task is not awaited: it runs on beside the caller.
    listening_ = true;
    loop(this);
}

QCoro::Task<> Services::loop(Services* services) {
    using namespace std::chrono_literals;
    // Held weakly: the loop ends with its controller.
    QPointer<Services> self(services);
    // The clock outlives every controller that uses it.
    Clock& clock = self->parts().clock;
    while (self) {
        QString method = QStringLiteral("desktop_next_event");
        // With the vault's changes: what the browser, AutoFill, the command
        // line or a sync changed reaches the window.
        QJsonObject params{{QStringLiteral("timeout_ms"), 25000}, {QStringLiteral("changes"), true}};
        const auto reply = co_await Core::call(method, params);
        if (!self) co_return;
        if (!reply || !reply->isObject()) {
            // Without the pause, a call that fails at once would make this a busy loop. The loop
            // condition tests the controller again after the sleep.
            co_await clock.sleep(1s);
            continue;
        }
        // Awaited, so the next event is fetched only when this one is done; an open approval alert
        // holds later events back.
        co_await self->handle(reply->toObject());
    }
}

// Taken by value, so the event lives in this coroutine's frame across the awaits. A missing or
// unknown type is ignored.
QCoro::Task<> Services::handle(QJsonObject event) {
    const QJsonValue type = event.value(QLatin1String("type"));
    if (type == QLatin1String("unlock_request"))
        co_await unlockForRequest();
    else if (type == QLatin1String("lock_request"))
        co_await parts().model.lock();
    else if (type == QLatin1String("approve"))
        co_await approve(std::move(event));
    else if (type == QLatin1String("cli_approve"))
        co_await approveCommand(std::move(event));
    else if (type == QLatin1String("changed"))
        co_await parts().model.followChange();
}

QCoro::Task<> Services::unlockForRequest() {
    QPointer self(this);
    AppModel& model = parts().model;
    // A request that arrives when the vault is not locked, or while an unlock started here is
    // still open, does not bring up another prompt.
    if (model.phase() != AppModel::Phase::Locked || unlocking_) co_return;
    unlocking_ = true;
    // The prompt brings itself forward: polkit's agent, or the password
    // window.
    const bool opened = co_await model.unlock();
    if (!self) co_return;
    unlocking_ = false;
    // The requests waiting on this unlock are answered now, not when their
    // wait runs out.
    if (!opened) {
        QString method = QStringLiteral("desktop_unlock_refused");
        (void)co_await Core::call(method);
    }
}

QCoro::Task<> Services::approve(QJsonObject event) {
    QPointer self(this);
    // Copied for the same reason as the hook in locked(): the alert may still be open when the
    // controller goes.
    auto ask = parts().ask;
    const int chosen = co_await ask(ssh_approval(event));
    // With the controller gone, no answer is sent from here.
    if (!self) co_return;
    QString method = QStringLiteral("desktop_answer");
    (void)co_await Core::call(method, ssh_answer(event, chosen));
}

QCoro::Task<> Services::approveCommand(QJsonObject event) {
    QPointer self(this);
    auto ask = parts().ask;
    const int chosen = co_await ask(command_approval(event));
    if (!self) co_return;
    const CommandChoice choice = command_choice(event, chosen);
    // Becomes true only when the button allows the command and the owner check then succeeds. A
    // refusal skips the check but is still sent as an answer.
    bool allow = false;
    if (choice.allowing) {
        allow = co_await parts().presence.confirm(command_reason(event));
        if (!self) co_return;
    }
    QString method = QStringLiteral("desktop_answer");
    (void)co_await Core::call(method, command_answer(event, allow, choice.remember));
    // The answer may have changed the approvals the core lists, so they are read again.
    if (self) co_await refreshCliGrants();
}

}  // namespace tb::app
