// A model on the fake core for the model's tests, with the one clock they
// share.
#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "agent_access.hpp"
#include "app_model.hpp"
#include "call_log.hpp"
#include "clipboard.hpp"
#include "clock.hpp"
#include "cloud_agents.hpp"
#include "fake_app_activity.hpp"
#include "fake_clipboard.hpp"
#include "fake_core.hpp"
#include "fake_key_store.hpp"
#include "qt_testing.hpp"
#include "recorded_services.hpp"
#include "recording_autofill.hpp"
#include "settings.hpp"
#include "task_wait.hpp"
#include "vault_key.hpp"

namespace tb::testing {

using app::AppModel;
using app::CallLog;

// One clock for the whole program, never destroyed: sleeps of models
// already gone wake on later advances and end, and those still asleep at
// exit stay reachable through it.
inline app::ManualClock& test_clock() {
    static auto* clock = new app::ManualClock;
    return *clock;
}

inline QJsonObject status(bool has_vault, bool unlocked, std::optional<QString> email = std::nullopt) {
    QJsonObject s{{"has_vault", has_vault}, {"unlocked", unlocked}};
    if (email) s.insert("account", QJsonObject{{"email", *email}, {"server", "http://127.0.0.1:1"}});
    return s;
}

inline QStringList methods(const FakeCore& fake) {
    QStringList out;
    for (const auto& c : fake.calls()) out << c.method;
    return out;
}

// The params of the calls of that method, in order.
inline QList<QJsonValue> sentParams(const FakeCore& fake, const QString& method) {
    QList<QJsonValue> out;
    for (const auto& c : fake.calls())
        if (c.method == method) out << c.params;
    return out;
}

// The shared local-agent model as every test starts with it: nothing
// shown, the manual clock, and a client that is not there, so no test runs
// a program unless it points the model at one itself.
inline void quiet_agents(const std::filesystem::path& dir) {
    app::AgentAccess& agents = app::AgentAccess::shared();
    agents.setClient(QString::fromStdString((dir / "no-client" / "tambrel").string()));
    agents.setClock(test_clock());
    agents.setGrants({});
    agents.setRuns({});
    agents.setProblem(std::nullopt);
    agents.setGranting(false);
}

// What a model on the real core needs besides its vault key: recording
// desktop services and AutoFill, a fake clipboard and activity, a settings
// file of its own and no bus.
struct Desk {
    RecordedServices services;
    RecordingAutofill autofill;
    FakeClipboardLayer layer;
    app::Clipboard clipboard{layer, test_clock(), nullptr};
    tb::testing::TempDir dir;
    app::Settings settings{QString::fromStdString((dir.path() / "settings.json").string()), nullptr};
    FakeAppActivity activity;

    Desk() { quiet_agents(dir.path()); }
    AppModel::Platform platform(app::VaultKey& vaultKey) {
        return {test_clock(), vaultKey, clipboard, settings, activity, QDBusConnection(QStringLiteral("no bus")),
                QDBusConnection(QStringLiteral("no bus"))};
    }
};

// A model on the fake core with recording desktop services and AutoFill, a
// fake keyring, clipboard, activity and settings file, and no bus unless a
// test sets one before make().
struct Harness {
    RecordedServices services;
    RecordingAutofill autofill;
    FakeCore fake;
    tb::testing::TempDir dir;
    FakeKeyStore store;
    FakePresence presence;
    app::VaultKey vaultKey{store, presence};
    FakeClipboardLayer layer;
    app::Clipboard clipboard{layer, test_clock(), nullptr};
    app::Settings settings{QString::fromStdString((dir.path() / "settings.json").string()), nullptr};
    FakeAppActivity activity;
    std::unique_ptr<app::VaultKey> heldKey;
    QDBusConnection systemBus{QStringLiteral("no bus")};
    QDBusConnection sessionBus{QStringLiteral("no bus")};
    std::unique_ptr<AppModel> model;

    explicit Harness(tb::app::Presence* prompt = nullptr) {
        CallLog::shared().entries.clear();
        CallLog::shared().observer = nullptr;
        quiet_agents(dir.path());
        if (prompt) heldKey = std::make_unique<app::VaultKey>(store, *prompt);
        // What every unlocked refresh asks: no vaults, items or passkeys,
        // and a breach-watch run that found nothing.
        for (const char* list : {"secrets_vaults", "secrets_items", "autofill_passkeys"})
            fake.fallback(list, FakeCore::Reply::ok(QJsonArray{}));
        fake.fallback("secrets_breach_watch_run", FakeCore::Reply::ok(QJsonObject{{"new", QJsonArray{}}}));
        // The account's record the service gives after it: empty.
        fake.fallback("me", FakeCore::Reply::ok(QJsonObject{}));
        // A workspace list the server could not give, and no invitations.
        fake.fallback("team_workspaces", FakeCore::Reply::fail("offline"));
        fake.fallback("team_list", FakeCore::Reply::ok(QJsonObject{{"teams", QJsonArray{}}, {"invites", QJsonArray{}}}));
        // The files model's bucket list after a change of workspace: none.
        fake.fallback("list_buckets", FakeCore::Reply::ok(QJsonArray{}));
        // A bucket page or album list a test's click opens: no files.
        fake.fallback("list_files", FakeCore::Reply::ok(QJsonArray{}));
        // The General settings list the command-line approvals: none.
        fake.fallback("desktop_cli_status", FakeCore::Reply::ok(QJsonObject{{"grants", QJsonArray{}}}));
        // A vault's settings sheet counts its service tokens and webhooks:
        // none.
        for (const char* list : {"secrets_tokens", "secrets_webhooks"})
            fake.fallback(list, FakeCore::Reply::ok(QJsonArray{}));
        // And the leak watch's setting: on.
        fake.fallback("secrets_breach_watch", FakeCore::Reply::ok(QJsonObject{{"enabled", true}, {"unseen", 0}}));
        // An item page on screen rates a login and looks up SSH keys: no
        // answer for either.
        fake.fallback("password_strength", FakeCore::Reply::fail("no rating"));
        fake.fallback("devtools_ssh_keys", FakeCore::Reply::fail("no keys"));
        // The audit the browser window's sidebar asks for when it appears:
        // nothing found.
        fake.fallback("secrets_audit", FakeCore::Reply::ok(QJsonObject{{"checked", 0}, {"findings", QJsonArray{}}}));
        fake.fallback("secrets_duplicates", FakeCore::Reply::ok(QJsonArray{}));
        // Recently Deleted, when a test's click lands there: empty.
        fake.fallback("secrets_trash", FakeCore::Reply::ok(QJsonArray{}));
        // The onboarding asks for the account's keys when shown: nobody is
        // signed in.
        fake.fallback("account_keys", FakeCore::Reply::fail("not signed in"));
        // A sign-in asks what session to keep for a restart: none.
        fake.fallback("login_kept", FakeCore::Reply::ok());
        // The emergency tab, when a test shows it signed in: no contacts,
        // and no safety number of its own.
        fake.fallback("emergency_list", FakeCore::Reply::ok(QJsonObject{{"trusted", QJsonArray{}}, {"trusted_by", QJsonArray{}}}));
        fake.fallback("identity", FakeCore::Reply::fail("no identity"));
        // An item's version history, when a test opens the sheet: none.
        fake.fallback("secrets_item_history", FakeCore::Reply::ok(QJsonArray{}));
        // The unlocked browser's link-request watcher: this computer is
        // signed in to no account.
        fake.fallback("link_requests_wait",
                      FakeCore::Reply::ok(QJsonObject{{"requests", QJsonArray{}}, {"since", 0}, {"idle", true}}));
        // The cloud-agent poll of a model that never looks at agents: no
        // requests, and a computer that cannot answer them.
        fake.fallback("agent_requests",
                      FakeCore::Reply::ok(QJsonObject{{"pending", QJsonArray{}}, {"recent", QJsonArray{}}}));
        fake.fallback("agent_requests_wait", FakeCore::Reply::ok(QJsonObject{{"idle", true}}));
        model = make();
        // The views' shared cloud-agent model: on this model, with nothing
        // waiting or shown.
        app::CloudAgents& agents = app::CloudAgents::shared();
        agents.bind(model.get(), &presence);
        agents.setPending({});
        agents.setRecent({});
        agents.setPresenting(std::nullopt);
        agents.setReviewing(std::nullopt);
        agents.setTapped(std::nullopt);
        agents.setNotice(std::nullopt);
    }
    ~Harness() {
        // Replies already on their way reach the tasks awaiting them first: a
        // task left waiting when the model goes is never freed.
        // A call posted for the next turn may not have reached the fake yet,
        // hence the few turns even when it looks quiet.
        QDeadlineTimer least(150), most(2000);
        do QTest::qWait(5);
        while ((!least.hasExpired() || !fake.quiet()) && !most.hasExpired());
        QCoreApplication::processEvents();
        model.reset();
        CallLog::shared().observer = nullptr;
    }
    std::unique_ptr<AppModel> make() {
        return std::make_unique<AppModel>(
            AppModel::Platform{test_clock(), heldKey ? *heldKey : vaultKey, clipboard, settings, activity, systemBus,
                               sessionBus},
            nullptr);
    }
    int count(const QString& call) const { return int(CallLog::shared().entries.count(call)); }
    // How often the fake core was asked for that method.
    int sent(const QString& method) const { return int(methods(fake).count(method)); }
    // Brings the model to a phase through one scripted status.
    void reach(const QJsonObject& s) {
        fake.reply("status", FakeCore::Reply::ok(s));
        tb::testing::waitFor(model->refresh());
    }
    // Lets spawned tasks run until pred holds, or wait_limit has passed.
    static bool settle(const std::function<bool()>& pred) { return tb::testing::until(pred); }
};

}  // namespace tb::testing
