// Entry rows over what the real libtambrel lists and audits. The core
// starts once per process, so the case runs in a process of its own.
#include <QCoroTask>
#include <QJsonArray>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "core.hpp"
#include "entry_fixtures.hpp"
#include "entry_row.hpp"
#include "json.hpp"
#include "kit_scene.hpp"
#include "qt_testing.hpp"
#include "screenshot.hpp"
#include "task_wait.hpp"
#include "real_core_calls.hpp"

namespace real_core_rows_test {

using tb::app::AppModel;
using tb::app::Core;
using tb::app::Entry;

namespace {

// Stores six entries in the real core, reads them back through the shared AppModel, runs the audit
// and checks the mark each entry gets, first from EntryRow::finding and then as drawn in a QML
// scene. The steps depend on their order: the core is started and a vault created before anything
// is stored, and the model reads only once all six entries are in. Each call is waited for, so a
// step is complete before the next one begins.
QString added(const QJsonObject& params) {
    auto reply = tb::testing::waitFor(Core::call("secrets_set", params));
    EXPECT_TRUE(reply.has_value()) << reply.error().message.toStdString();
    // A failed call becomes a null value, and the chained lookups on it end in an empty string, so
    // the failure is reported above and nothing throws here.
    return reply.value_or(QJsonValue()).toObject().value("result").toObject().value("id").toString();
}

}  // namespace

TEST(RealCoreRows, LoginsSharingAWeakPasswordAreMarkedWeakAndNothingElseIs) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    ASSERT_TRUE(Core::start().has_value());
    ASSERT_TRUE(
        tb::testing::waitFor(Core::call("create_vault", {{"vault_key", QString(43, QLatin1Char('A'))}})).has_value());
    // Only this exact error text skips the case; another failure of the probe is not taken for a
    // missing feature and the case goes on.
    const auto probe = tb::testing::waitFor(Core::call("secrets_vaults"));
    if (!probe && probe.error().raw == "unknown method secrets_vaults") GTEST_SKIP() << "the core has no secrets commands";

    added({{"name", "mail"}, {"kind", "password"}, {"value", "password1"}, {"username", "ann@example.com"},
           {"url", "https://mail.example.com"}});
    added({{"name", "forum"}, {"kind", "password"}, {"value", "password1"}, {"username", "ann"}});
    added({{"name", "home"}, {"kind", "wifi"}, {"value", "c0rrect-h0rse-battery-staple-42"},
           {"details", QJsonObject{{"ssid", "NetGear-5G"}, {"security", "wpa3"}}}});
    added({{"name", "passport"}, {"kind", "id_document"}, {"value", ""},
           {"details", QJsonObject{{"doc_type", "passport"}, {"expires", "2040-05-01"}}}});
    // The weak value of the two logins again, under the kinds text and note. Both must stay
    // unmarked, which shows that the mark depends on the kind and not on the value alone.
    added({{"name", "DB_URL"}, {"kind", "text"}, {"value", "password1"}});
    added({{"name", "diary"}, {"kind", "note"}, {"value", "password1"}});

    auto& model = AppModel::shared();
    tb::testing::waitFor(model.readItems());
    ASSERT_EQ(model.error(), std::nullopt) << model.error().value_or("").toStdString();
    tb::testing::waitFor(model.loadAudit(false));
    EXPECT_EQ(model.auditProblem(), std::nullopt) << model.auditProblem().value_or("").toStdString();
    EXPECT_FALSE(model.findings().isEmpty());

    // Keyed and sorted by name, so the order in which the core lists entries doesn't matter. The
    // names above must stay different, since a second one would overwrite the first.
    QMap<QString, QString> marks;
    for (const Entry& e : model.entries())
        marks.insert(tb::app::json::text(e.raw(), QLatin1String("name")),
                     tb::app::kit::EntryRow::finding(e, model).value_or("none"));
    EXPECT_EQ(marks, (QMap<QString, QString>{{"DB_URL", "none"},
                                             {"diary", "none"},
                                             {"forum", "Weak"},
                                             {"home", "none"},
                                             {"mail", "Weak"},
                                             {"passport", "none"}}));

    tb::testing::Scene scene(tb::testing::entry_rows_qml, {420, 300},
                             {{"testModel", QVariant::fromValue(&model)}, {"rows", tb::testing::entry_variants(model.entries())}});
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    QStringList shown;
    // Walks the visual tree, because repeated rows are not QObject children of the window.
    for (QQuickItem* row : tb::testing::Scene::all(scene.window->contentItem(), "row")) shown << row->property("mark").toString();
    // Two marked rows and four with an empty mark make six, one for each entry stored.
    EXPECT_EQ(shown.count("Weak"), 2);
    EXPECT_EQ(shown.count(""), 4);
    EXPECT_EQ(tb::testing::shoot(*scene.window, "real_rows", "list", QSize(420, 300)), "");
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

}  // namespace real_core_rows_test
