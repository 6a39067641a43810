// Password Health over the real libtambrel, signed in on the loopback
// service with the loopback range service for every leak check: the
// report the core audits, the leak check on request, a merge across two
// vaults, and the leak watch's alert. The core starts once per process,
// so the case runs in a process of its own.
#include <QJsonArray>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "fake_notifier.hpp"
#include "kit_scene.hpp"
#include "password_health_page.hpp"
#include "qt_testing.hpp"
#include "range_server.hpp"
#include "real_core_calls.hpp"
#include "real_desk.hpp"
#include "settings_window.hpp"
#include "test_server.hpp"

namespace real_core_health_test {

using tb::app::AppModel;
using tb::app::Entry;
using tb::app::PasswordHealthPage;
using tb::testing::call;
using tb::testing::Harness;
using tb::testing::Scene;
using tb::testing::text;

namespace {

const QSize window_size(460, 1000);

QStringList visible_texts(QQuickWindow& window, const QString& name) {
    QStringList out;
    for (QQuickItem* i : Scene::all(window.contentItem(), name))
        if (i->isVisible()) out << i->property("text").toString();
    return out;
}

// How many of the core's own findings have each of these.
QList<int> core_counts() {
    int reused = 0, weak = 0, insecure = 0;
    for (const auto& v : call("secrets_audit").toObject().value("findings").toArray()) {
        const QJsonObject f = v.toObject();
        reused += !f.value("reused_with").toArray().isEmpty();
        weak += f.value("weak").isObject();
        insecure += f.value("insecure_url").toBool();
    }
    return {weak, reused, insecure};
}

}  // namespace

TEST(RealCoreHealth, TheReportTheLeakCheckAMergeAndTheWatchsAlert) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::TestServer server;
    tb::testing::RangeServer range;
    range.add("password1", 4242);
    tb::testing::FakeBreachAlerts alerts;
    tb::testing::RealDesk d;
    const auto probe = tb::testing::waitFor(tb::app::Core::call("secrets_vaults"));
    if (!probe && probe.error().raw == "unknown method secrets_vaults") GTEST_SKIP() << "the core has no secrets commands";
    AppModel& model = d.model;
    model.setLeakService(text(range.base()));

    call("secrets_vault_create", {{"name", "Work"}});
    const QString shared = "Vellum-orbit-Cascade-71";
    call("secrets_set", {{"name", "github"}, {"kind", "password"}, {"value", shared}, {"username", "ann"}});
    call("secrets_set", {{"name", "github"}, {"kind", "password"}, {"value", shared}, {"username", "ann"}, {"vault", "Work"}});
    call("secrets_set", {{"name", "forum"}, {"kind", "password"}, {"value", "password1"}});
    call("secrets_set", {{"name", "router"}, {"kind", "password"}, {"value", "Quartz-meadow-Lantern-38"},
                         {"url", "http://router.example.com/"}});

    // Signed in and unlocked, the new vault's watch runs at once and alerts
    // once for the leaked login.
    d.signIn(text(server.base()), "a@example.com");
    ASSERT_EQ(model.phase(), AppModel::Phase::Unlocked);
    ASSERT_TRUE(Harness::settle([&] { return !alerts.notifier.posts.empty(); }));
    EXPECT_EQ(alerts.notifier.titles(), QStringList{"A password was found in a leak"});
    EXPECT_EQ(alerts.notifier.posts[0].note.identifier, "tambrel.breach");
    // Seen here, so the page arrives without leak counts.
    tb::testing::waitFor(model.breachesSeen());
    ASSERT_EQ(model.breachUnseen(), 0);

    Scene scene("PasswordHealthView { objectName: \"view\"; anchors.fill: parent; model: appModel }", window_size,
                QVariantMap{{"appModel", QVariant::fromValue<QObject*>(&model)}});
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    QQuickWindow& window = *scene.window;
    auto* page = window.findChild<PasswordHealthPage*>();
    ASSERT_TRUE(page);
    // The arrival's audit, without the leak check, replaces the one seen.
    ASSERT_TRUE(Harness::settle([&] { return !model.breachesChecked(); }));
    ASSERT_TRUE(Harness::settle([&] { return visible_texts(window, "findingName").size() == 4; }));

    // Weak, reused and unsecured as the core counts them; the leak row waits.
    EXPECT_EQ(core_counts(), (QList<int>{1, 2, 1}));
    EXPECT_EQ(visible_texts(window, "checkCount"), (QStringList{"1", "2", "1", "0", "0"}));
    EXPECT_TRUE(tb::testing::find_item(window, "checkButton")->isVisible());
    EXPECT_EQ(visible_texts(window, "memberName"), (QStringList{"github", "github"}));
    // The later edit, in Work, comes first.
    EXPECT_EQ(visible_texts(window, "memberVault"), (QStringList{"Work", "Personal"}));
    EXPECT_EQ(visible_texts(window, "newest"), QStringList{"Newest"});

    scene.click(tb::testing::find_item(window, "checkButton"));
    ASSERT_TRUE(Harness::settle([&] { return model.breachesChecked() && !page->checking(); }));
    EXPECT_EQ(model.auditProblem(), std::nullopt) << model.auditProblem().value_or("").toStdString();
    EXPECT_EQ(visible_texts(window, "checkCount"), (QStringList{"1", "1", "2", "1", "0", "0"}));
    EXPECT_TRUE(visible_texts(window, "leakHelp").value(0).startsWith("The leak check asks 127.0.0.1 about"));
    for (const auto& seen : range.requests()) EXPECT_TRUE(seen.target.starts_with("/range/")) << seen.target;

    const QList<QQuickItem*> merges = Scene::all(window.contentItem(), "merge");
    ASSERT_EQ(merges.size(), 1);
    scene.click(merges[0]);
    ASSERT_TRUE(Harness::settle([&] { return model.duplicates().isEmpty() && !page->merging(); }));
    EXPECT_EQ(model.error(), std::nullopt) << model.error().value_or("").toStdString();
    QList<Entry> github;
    for (const Entry& e : model.entries())
        if (e.raw().value("name") == "github") github << e;
    ASSERT_EQ(github.size(), 1);
    EXPECT_EQ(github[0].vaults().size(), 2);
    EXPECT_FALSE(tb::testing::find_item(window, "duplicates")->isVisible());
    // The reload after the merge has no leak counts again.
    EXPECT_FALSE(model.breachesChecked());
    EXPECT_EQ(alerts.notifier.posts.size(), 1u);
    QTest::qWait(50);
}

}  // namespace real_core_health_test
