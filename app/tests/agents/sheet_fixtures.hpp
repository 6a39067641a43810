// The cloud-agent approval sheet's tests: vaults with items filed in
// them, a request, and a cloud-agent model on the harness's model and
// presence, unlocked.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>
#include <memory>

#include "appearance.hpp"
#include "browser_fixtures.hpp"
#include "cloud_agent_sheet.hpp"
#include "cloud_agents.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "screenshot.hpp"

namespace tb::testing {

// A vault holding count items; team set for a team's vault.
inline app::Vault sheet_vault(const QString& id, const QString& name, bool isDefault = false, int count = 1,
                              std::optional<QString> team = std::nullopt) {
    QJsonObject o{{"id", id}, {"name", name}, {"default", isDefault}, {"count", count}};
    if (team) o.insert("team", *team);
    return app::Vault::from(o);
}

// An item of that name filed in the vault.
inline QJsonObject sheet_item(const QString& id, const QString& name, const QString& vault) {
    return {{"id", id}, {"name", name}, {"kind", "api_key"}, {"vault_id", vault}};
}

inline app::CloudAgentRequest sheet_request(const QString& id = "r1", bool needsNumber = false,
                                            std::optional<QString> hint = std::nullopt) {
    app::CloudAgentRequest r;
    r.id = id;
    r.client = "claude-code";
    r.clientName = "Claude Code";
    r.machine = "ci-3";
    r.city = "Berlin";
    r.country = "DE";
    r.vaultHint = hint;
    r.needsNumber = needsNumber;
    r.createdAt = test_clock().wall();
    r.expiresAt = test_clock().wall().addSecs(300);
    return r;
}

// The same request as the core lists it.
inline QJsonObject sheet_request_json(const app::CloudAgentRequest& r) {
    QJsonObject o{{"id", r.id},
                  {"client", r.client},
                  {"client_name", r.clientName},
                  {"needs_number", r.needsNumber},
                  {"created_at", r.createdAt.toString(Qt::ISODate)},
                  {"expires_at", r.expiresAt.toString(Qt::ISODate)}};
    if (r.machine) o.insert("machine", *r.machine);
    return o;
}

struct SheetDesk {
    Harness h;
    app::CloudAgents agents{nullptr};
    std::unique_ptr<Scene> scene;
    SheetDesk() {
        agents.bind(h.model.get(), &h.presence);
        h.fake.fallback("secrets_sync", FakeCore::Reply::ok(QJsonObject{{"synced", true}}));
        h.reach(status(true, true, QString("ann@example.com")));
    }
    // Three keys in "Live Payments", two in "Personal", an empty "Old".
    void standardVaults() {
        fill(*h.model,
             {sheet_vault("p", "Personal", true, 2), sheet_vault("live", "Live Payments", false, 3),
              sheet_vault("old", "Old", false, 0)},
             {sheet_item("i1", "STRIPE_KEY", "live"), sheet_item("i2", "db_url", "live"),
              sheet_item("i3", "API_2", "live"), sheet_item("i4", "GITHUB_TOKEN", "p"),
              sheet_item("i5", "NPM_TOKEN", "p")});
    }
    // A window of that size showing qml over appModel and cloudAgents.
    void show(const QByteArray& qml, QSize size) {
        scene = std::make_unique<Scene>(qml, size,
                                        QVariantMap{{"appModel", QVariant::fromValue<QObject*>(h.model.get())},
                                                    {"cloudAgents", QVariant::fromValue<QObject*>(&agents)}});
        EXPECT_TRUE(scene->window) << scene->error.toStdString();
        if (!scene->window) return;
        scene->window->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(scene->window));
    }
    // Pictures of the window in the light and the dark.
    void shoot(const QString& state) {
        for (bool dark : {false, true}) {
            app::Appearance::shared().force(dark);
            scene->settle();
            EXPECT_EQ(tb::testing::shoot(*scene->window, "cloud_agents", state + (dark ? "_dark" : "_light"),
                                         scene->window->size()),
                      "")
                << state.toStdString();
        }
        app::Appearance::shared().force(std::nullopt);
    }
};

}  // namespace tb::testing
