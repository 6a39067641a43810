// What the team screens' tests share: the core's team replies as the team
// commands give them, the records they are built from, workspaces by kind
// and role, and a model signed in on the fake core.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <optional>

#include "account.hpp"
#include "model_harness.hpp"
#include "records.hpp"
#include "tr.hpp"

namespace tb::testing {

// Twelve groups of five digits, as the core writes them.
inline const QString safety_ana = QStringLiteral("01234 56789 01234 56789 01234 56789 01234 56789 01234 56789 01234 56789");
inline const QString safety_bo = QStringLiteral("98765 43210 98765 43210 98765 43210 98765 43210 98765 43210 98765 43210");

// The reply of the commands that change a team and then sync: "team_role",
// "team_confirm", "team_remove", "team_create_project", "team_move_project".
inline QJsonObject change_and_sync(const QJsonValue& result = QJsonValue::Null) {
    return {{"result", result}, {"sync", QJsonObject{{"synced", false}, {"reason", "background"}}}};
}

inline QJsonObject team_member(const QString& user, const QString& email, const QString& role, bool owner = false,
                               bool me = false, const QString& safety = safety_ana) {
    return {{"user_id", user}, {"email", email}, {"role", role}, {"owner", owner}, {"me", me}, {"safety_number", safety}};
}

inline QJsonObject team_entry(const QString& id, const QString& name, const QJsonValue& role, bool isOwner,
                              const QJsonArray& members, const QJsonArray& projects = {}) {
    return {{"id", id},           {"name", name},       {"role", role},        {"is_owner", isOwner},
            {"key_generation", 1}, {"family", false},    {"members", members}, {"projects", projects}};
}

inline QJsonObject team_list(const QJsonArray& teams, const QJsonArray& invites = {}) {
    return {{"teams", teams}, {"invites", invites}};
}

// An invitation to the signed-in account, as "team_list" lists it.
inline QJsonObject my_invite(const QString& id, const QString& team, bool accepted = false,
                             const QString& by = QStringLiteral("ana@example.com")) {
    return {{"invite_id", id},  {"team_id", "t-" + id},        {"team_name", team},    {"role", "write"},
            {"invited_by", by}, {"created_at", "2026-05-01T10:00:00Z"}, {"accepted", accepted}};
}

// An invitation an admin sent, as "team_pending" lists it.
inline QJsonObject pending_invite(const QString& id, const QString& email, const QString& role,
                                  std::optional<QString> user = std::nullopt, const QString& safety = safety_bo) {
    QJsonObject o{{"invite_id", id}, {"email", email}, {"role", role}, {"accepted", user.has_value()},
                  {"user_id", user ? QJsonValue(*user) : QJsonValue()},
                  {"safety_number", user ? QJsonValue(safety) : QJsonValue()}};
    return o;
}

inline QJsonObject pending(const QJsonArray& invites, const QJsonArray& changed = {}) {
    return {{"invites", invites}, {"changed", changed}};
}

// Every team command answering as the core does when it succeeds.
inline void team_commands_succeed(FakeCore& fake) {
    using Reply = FakeCore::Reply;
    for (const char* m : {"team_role", "team_confirm", "team_move_project"})
        fake.fallback(m, Reply::ok(change_and_sync()));
    fake.fallback("team_remove", Reply::ok(change_and_sync(QJsonObject{{"visible", 0}})));
    fake.fallback("team_create_project", Reply::ok(change_and_sync(QJsonObject{{"id", "v-new"}})));
    // A new workspace's first vault.
    fake.fallback("secrets_vault_create", Reply::ok(change_and_sync(QJsonObject{{"id", "v-first"}})));
    for (const char* m : {"team_invite", "team_cancel_invite", "team_rename", "team_decline", "team_leave", "team_delete"})
        fake.fallback(m, Reply::ok());
    fake.fallback("team_accept", Reply::ok(QJsonObject{{"safety_number", safety_ana}}));
    fake.fallback("team_pending", Reply::ok(pending({})));
    fake.fallback("secrets_sync", Reply::ok(QJsonObject{{"synced", true}}));
}

// The core's refusals the team page shows, with their codes.
inline FakeCore::Reply not_admin() { return FakeCore::Reply::fail("permission denied: only team admins can change members"); }
inline FakeCore::Reply safety_changed() { return FakeCore::Reply::fail("their safety number changed; check again"); }
inline FakeCore::Reply not_waiting() { return FakeCore::Reply::fail("that person is not waiting to be confirmed"); }
inline FakeCore::Reply owner_cannot_leave() {
    return FakeCore::Reply::fail("the owner cannot leave the workspace", "owner_cannot_leave");
}

inline app::Workspace workspace(const QString& id, const QString& name, const QString& plan, const QString& role,
                                bool isDefault = false, std::optional<QString> ownerEmail = std::nullopt) {
    app::Workspace w;
    w.id = id;
    w.name = name;
    w.plan = plan;
    w.role = role;
    w.isDefault = isDefault;
    w.ownerEmail = std::move(ownerEmail);
    return w;
}

inline app::Vault private_vault(const QString& id, const QString& name, bool isDefault = false) {
    app::Vault v;
    v.id = id;
    v.name = name;
    v.isDefault = isDefault;
    return v;
}

// A model signed in as ana@example.com with the team commands answering.
struct TeamHarness {
    Harness h;
    TeamHarness() {
        team_commands_succeed(h.fake);
        h.reach(status(true, true, QStringLiteral("ana@example.com")));
    }
    ~TeamHarness() {
        h.fake.release();
        Harness::settle([&] { return h.fake.quiet(); });
        QTest::qWait(5);
    }
    QString explained(const QString& raw, const QString& code = QStringLiteral("error")) const {
        return app::Account::explain(app::AppError{app::core_text(raw), code, raw}, nullptr);
    }
};

}  // namespace tb::testing
