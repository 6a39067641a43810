// The emergency tab over the real libtambrel and the loopback service, with
// a second account in tbscript runs on a data folder of its own: Ann names
// Bo through the sheet, confirms the number Bo's core gives, and Bo's kit is
// sealed only then; Bo asks, Ann allows. Then Bo names Ann, Ann asks, Bo
// allows, and Ann opens Bo's vault in the emergency window. The core starts
// once per process, so the case runs in a process of its own.
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "core.hpp"
#include "emergency_access.hpp"
#include "emergency_vault.hpp"
#include "kit_scene.hpp"
#include "main_window.hpp"
#include "model_harness.hpp"
#include "qt_testing.hpp"
#include "real_core_calls.hpp"
#include "real_desk.hpp"
#include "task_wait.hpp"
#include "tbscript_run.hpp"
#include "test_server.hpp"

namespace real_core_emergency_access_test {

using tb::app::Core;
using tb::app::EmergencyAccessViewModel;
using tb::app::EmergencyAddSheetModel;
using tb::app::EmergencyVault;
using tb::app::Scenes;
using tb::testing::Harness;
using tb::testing::key_a;
using tb::testing::RealDesk;
using tb::testing::Scene;
using tb::testing::tbscript_request;
using tb::testing::text;

namespace {

// Bo's core: the "ok" values of each run.
struct Other : tb::testing::TbscriptAccount {
    Other(QString base, QString email) : TbscriptAccount(std::move(base), std::move(email), key_a) {}
    QList<QJsonValue> run(const QStringList& requests) {
        QList<QJsonValue> out;
        for (const QJsonObject& reply : TbscriptAccount::run(requests)) out << ok(reply);
        return out;
    }
    // The id of the relationship with that address on one of its lists.
    QString idOn(const QString& list, const QString& key, const QString& address) {
        const auto listed = run({tbscript_request("emergency_list", QJsonObject{})});
        for (const QJsonValue& c : listed.value(0).toObject().value(list).toArray())
            if (c.toObject().value(key).toString() == address) return c.toObject().value("id").toString();
        return {};
    }
};

struct Tab {
    Scene& scene;
    EmergencyAccessViewModel& tab;
    QQuickItem* shown(const QString& name, QQuickItem* in = nullptr) const {
        for (QQuickItem* f : Scene::all(in ? in : scene.window->contentItem(), name))
            if (f->isVisible()) return f;
        return nullptr;
    }
    QString text(const QString& name, QQuickItem* in) const {
        QQuickItem* item = shown(name, in);
        return item ? item->property("text").toString() : QString("(none)");
    }
    // A reload through the tab, to its end.
    void reload() {
        tb::testing::waitFor(tab.load());
        scene.settle();
    }
    void click(QQuickItem* item) {
        ASSERT_TRUE(item);
        scene.settle();
        scene.click(item);
    }
    // Until the list was asked for and answered once more after act().
    void after(const std::function<void()>& act) {
        int lists = 0;
        auto counter = QObject::connect(&tab, &EmergencyAccessViewModel::listChanged, [&] { ++lists; });
        auto failed = QObject::connect(&tab, &EmergencyAccessViewModel::problemChanged, [&] { ++lists; });
        act();
        EXPECT_TRUE(Harness::settle([&] { return lists > 0 && !tab.loading(); })) << tab.problemText().toStdString();
        QObject::disconnect(counter);
        QObject::disconnect(failed);
        scene.settle();
    }
};

}  // namespace

TEST(RealCoreEmergencyAccess, BothSidesNameAskAllowAndOpen) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::TestServer server;
    const QString base = text(server.base());
    Other bo(base, "bo@example.com");
    const auto boIdentity = bo.run({tbscript_request("identity")});
    const QString boNumber = boIdentity.value(0).toObject().value("safety_number").toString();
    ASSERT_FALSE(boNumber.isEmpty());
    RealDesk r;
    r.signIn(base, "ann@example.com");
    const auto own = tb::testing::waitFor(Core::call("identity"));
    ASSERT_TRUE(own);
    const QString annNumber = own->toObject().value("safety_number").toString();
    ASSERT_FALSE(annNumber.isEmpty());

    Scene scene("EmergencyAccessView { objectName: \"view\"; anchors.fill: parent; model: testModel }", {540, 900},
                QVariantMap{{"testModel", QVariant::fromValue<QObject*>(&r.model)}});
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    Tab t{scene, *scene.window->findChild<EmergencyAccessViewModel*>()};
    ASSERT_TRUE(Harness::settle([&] { return !t.tab.loading() && !t.tab.firstLoad(); }));
    ASSERT_FALSE(t.tab.hasProblem()) << t.tab.problemText().toStdString();
    EXPECT_TRUE(t.tab.trusted().isEmpty());
    ASSERT_TRUE(Harness::settle([&] { return t.tab.ownSafetyNumber() == annNumber; }));
    EXPECT_EQ(t.text("ownSafetyNumber", nullptr), "Your safety number: " + annNumber);

    // The sheet, with the address typed among blanks.
    t.click(t.shown("addButton"));
    ASSERT_TRUE(Harness::settle([&] { return scene.window->findChild<EmergencyAddSheetModel*>("addSheetModel"); }));
    auto* sheet = scene.window->findChild<EmergencyAddSheetModel*>("addSheetModel");
    sheet->setEmail("  Bo@example.com ");
    scene.settle();
    t.click(t.shown("sheetAction"));
    ASSERT_TRUE(Harness::settle([&] { return !scene.window->findChild<QObject*>("addSheet"); }))
        << (sheet ? sheet->problemText().toStdString() : "");
    scene.settle();
    ASSERT_EQ(t.tab.trusted().size(), 1) << t.tab.problemText().toStdString();
    const QString grant = t.tab.trusted()[0].id();
    QQuickItem* row = t.shown("trustedRow");
    ASSERT_TRUE(row);
    EXPECT_EQ(t.text("contactEmail", row), "bo@example.com");
    EXPECT_EQ(t.text("safetyNumber", row), "Safety number: " + boNumber);
    EXPECT_TRUE(t.shown("confirmButton", row));
    // Unconfirmed: no kit, also after another load.
    t.reload();
    EXPECT_FALSE(t.tab.trusted()[0].sealed());
    EXPECT_FALSE(server.kit_of(grant.toStdString()).has_value());

    // Confirmed with the number shown: the kit is sealed and the row says so.
    t.click(t.shown("confirmButton", t.shown("trustedRow")));
    QObject* dialog = scene.window->findChild<QObject*>("confirmDialog");
    ASSERT_TRUE(dialog && Harness::settle([&] { return dialog->property("opened").toBool(); }));
    EXPECT_EQ(t.tab.confirmNumber(), boNumber);
    t.after([&] { t.click(Scene::all(scene.window->contentItem(), "confirmAction").value(0)); });
    ASSERT_FALSE(t.tab.hasProblem()) << t.tab.problemText().toStdString();
    if (!t.tab.trusted().value(0).sealed()) t.reload();
    row = t.shown("trustedRow");
    EXPECT_EQ(t.text("note", row), "Ready. They can ask for access when they need it.");
    EXPECT_FALSE(t.shown("confirmButton", row));
    EXPECT_TRUE(server.kit_of(grant.toStdString()).has_value());

    // Bo asks; Ann sees the waiting sentence with its date, and allows.
    const QString boSide = bo.idOn("trusted_by", "grantor_email", "ann@example.com");
    ASSERT_EQ(boSide, grant);
    bo.run({tbscript_request("emergency_request", {{"id", boSide}})});
    t.reload();
    row = t.shown("trustedRow");
    EXPECT_EQ(t.text("contactStatus", row), "Asked for access");
    EXPECT_TRUE(t.text("waitingText", row).startsWith("If you do nothing, they can see your items from "));
    EXPECT_FALSE(t.text("waitingText", row).endsWith("from ."));
    t.after([&] { t.click(t.shown("allowButton", row)); });
    row = t.shown("trustedRow");
    EXPECT_EQ(t.text("contactStatus", row), "Access granted") << t.tab.problemText().toStdString();
    EXPECT_TRUE(t.shown("endButton", row));

    // Bo names Ann and confirms the number Ann's core gives.
    bo.run({tbscript_request("emergency_add", {{"email", "ann@example.com"}, {"wait_days", 2}})});
    const QString annSide = bo.idOn("trusted", "email", "ann@example.com");
    ASSERT_FALSE(annSide.isEmpty());
    bo.run({tbscript_request("emergency_confirm", {{"id", annSide}, {"safety_number", annNumber}}),
            tbscript_request("emergency_list", QJsonObject{})});
    t.reload();
    QQuickItem* theirs = t.shown("trustedByRow");
    ASSERT_TRUE(theirs);
    EXPECT_EQ(t.text("contactEmail", theirs), "bo@example.com");
    EXPECT_EQ(t.text("contactStatus", theirs), "2-day wait");
    t.after([&] { t.click(t.shown("askButton", theirs)); });
    EXPECT_EQ(t.text("contactStatus", t.shown("trustedByRow")), "Asked for access");
    EXPECT_FALSE(t.shown("askButton", t.shown("trustedByRow")));
    bo.run({tbscript_request("emergency_approve", {{"id", annSide}})});
    t.reload();
    theirs = t.shown("trustedByRow");
    EXPECT_EQ(t.text("contactStatus", theirs), "Access granted");

    // "Open Vault" opens the emergency window on that grant.
    QQmlEngine engine;
    Scenes scenes{engine, r.model};
    t.click(t.shown("openButton", theirs));
    EXPECT_TRUE(EmergencyVault::targets().contains(annSide));
    QPointer<QQuickWindow> window = scenes.emergency(annSide);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    window->close();
    EmergencyVault::targets().clear();
    QTest::qWait(100);
}

}  // namespace real_core_emergency_access_test
