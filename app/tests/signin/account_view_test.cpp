// The Account tab on the fake core with the manual clock: the three panes,
// the device-code sign-in's waiting pane, the loads of the account, the
// sync line in each state and its refresh, Sync Now, the two
// confirmations and a failed deletion; with pictures.
#include <QClipboard>
#include <QCoroTask>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "account.hpp"
#include "account_view.hpp"
#include "appearance.hpp"
#include "brand_color.hpp"
#include "command_line_tool.hpp"
#include "desktop_services.hpp"
#include "fake_panel_layer.hpp"
#include "fake_url_opener.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "screenshot.hpp"
#include "quick_search.hpp"
#include "settings_model.hpp"
#include "settings_window.hpp"
#include "site_icons.hpp"

namespace account_view_test {

using tb::app::Account;
using tb::app::AccountViewModel;
using tb::app::Sync;
using tb::app::SyncLabelModel;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using tb::testing::status;
using tb::testing::test_clock;
using Pane = AccountViewModel::Pane;
using Reply = FakeCore::Reply;
using namespace std::chrono_literals;

namespace {

const QSize pane_window(540, 520);
const QString device_page = "https://tambrel.example/device";

// The pane in a window on the harness's model, links recorded.
struct PaneScreen {
    Harness h;
    tb::testing::RecordingUrlOpener opener;
    Account& account;
    std::unique_ptr<Scene> scene;

    PaneScreen() : account(h.model->accountModel()) {
        tb::app::UrlOpener::use(&opener);
        h.fake.fallback("login_device_poll", Reply::ok(QJsonObject{{"pending", true}}));
        h.fake.fallback("login_device_cancel", Reply::ok());
    }
    ~PaneScreen() {
        // Wakes a sign-in still asleep, which then finds its code gone.
        account.setCode(std::nullopt);
        test_clock().advance(100h);
        QTest::qWait(30);
        scene.reset();
        tb::app::UrlOpener::use(nullptr);
    }
    void open() {
        scene = std::make_unique<Scene>("AccountView { objectName: \"accountView\"; anchors.fill: parent; model: appModel }",
                                        pane_window,
                                        QVariantMap{{"appModel", QVariant::fromValue<QObject*>(h.model.get())}});
        ASSERT_TRUE(scene->window) << scene->error.toStdString();
    }
    void signInAs(const QString& email) { h.reach(status(true, false, email)); }
    QQuickItem* item(const QString& name) const { return tb::testing::find_item(*scene->window, name); }
    AccountViewModel* pane() const { return item("accountView")->property("pane").value<AccountViewModel*>(); }
    bool shows(const QString& name) const { return item(name) && item(name)->isVisible(); }
    QString text(const QString& name) const { return item(name)->property("text").toString(); }
    void click(const QString& name) {
        ASSERT_TRUE(item(name)) << name.toStdString();
        scene->click(item(name));
    }
    bool dialogOpen(const QString& name) const {
        QObject* popup = item("accountView")->property(name.toUtf8()).value<QObject*>();
        return popup && popup->property("opened").toBool();
    }
    void startWaiting() {
        h.fake.reply("login_device_start",
                     Reply::ok(QJsonObject{{"verify_url", device_page}, {"user_code", "WXYZ-1234"}, {"interval_secs", 5}}));
        click("signInButton");
        ASSERT_TRUE(Harness::settle([&] { return account.code() || account.problem(); }));
    }
    void shoot(const QString& state, bool both = true) {
        for (bool dark : {false, true}) {
            if (dark && !both) break;
            tb::app::Appearance::shared().force(dark);
            EXPECT_EQ(tb::testing::shoot(*scene->window, "account", state + (dark ? "_dark" : "_light"), pane_window), "")
                << state.toStdString();
        }
        tb::app::Appearance::shared().force(std::nullopt);
    }
};

}  // namespace

TEST(SyncLabelModel, SaysHowLongAgoInTheLargestWholeUnit) {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    struct Case {
        qint64 secondsAgo;
        const char* shown;
    };
    const Case cases[] = {
        {0, "Up to date"},
        {59, "Up to date"},
        {-3600, "Up to date"},
        {60, "Synced 1 minute ago"},
        {119, "Synced 1 minute ago"},
        {45 * 60, "Synced 45 minutes ago"},
        {3600, "Synced 1 hour ago"},
        {23 * 3600 + 3599, "Synced 23 hours ago"},
        {86400, "Synced yesterday"},
        {2 * 86400, "Synced 2 days ago"},
        {7 * 86400, "Synced last week"},
        {20 * 86400, "Synced 2 weeks ago"},
        {35 * 86400, "Synced last month"},
        {100 * 86400, "Synced 3 months ago"},
        {400 * 86400, "Synced last year"},
        {800 * 86400, "Synced 2 years ago"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SyncLabelModel::synced(now.addSecs(-c.secondsAgo), now), c.shown) << c.secondsAgo;
    // A month is a calendar month: 28 days from 1 February are one.
    const QDateTime march = QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);
    EXPECT_EQ(SyncLabelModel::synced(march.addDays(-28), march), "Synced last month");
    EXPECT_EQ(SyncLabelModel::synced(march.addDays(-27), march), "Synced 3 weeks ago");

    const Case others[] = {{0, "Offline"}, {1, "Not signed in"}, {2, "Syncing…"}};
    const Sync states[] = {Sync::offline("no network"), Sync::off(), Sync::syncing()};
    for (const auto& c : others) EXPECT_EQ(SyncLabelModel::text(states[c.secondsAgo], now), c.shown);
}

TEST(AccountPane, SignedOutStartsTheDeviceCodeSignInAndWaits) {
    PaneScreen s;
    s.open();
    EXPECT_EQ(s.pane()->pane(), Pane::SignedOut);
    EXPECT_TRUE(s.shows("signInButton"));
    EXPECT_FALSE(s.shows("waiting"));
    EXPECT_FALSE(s.shows("accountSection"));
    EXPECT_FALSE(s.shows("signInProblem"));
    EXPECT_EQ(s.text("footnote"), "Opens api.tambrel.io in your browser to continue with Apple, Google or an email "
                                  "link. Then confirm the code shown here.");
    s.shoot("signed_out");

    s.startWaiting();
    ASSERT_TRUE(Harness::settle([&] { return s.shows("waiting"); }));
    EXPECT_EQ(s.pane()->pane(), Pane::Waiting);
    EXPECT_FALSE(s.shows("signInButton"));
    EXPECT_FALSE(s.shows("footnote"));
    EXPECT_EQ(s.text("userCode"), "WXYZ-1234");
    EXPECT_EQ(s.opener.opened, QList<QUrl>{QUrl(device_page)});
    s.shoot("waiting");

    // The code can be selected and copied.
    QMetaObject::invokeMethod(s.item("userCode"), "selectAll");
    QMetaObject::invokeMethod(s.item("userCode"), "copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "WXYZ-1234");

    // The page again, and nothing new started; a press while busy neither.
    s.click("openPageAgain");
    s.pane()->signIn();
    QTest::qWait(30);
    EXPECT_EQ(s.opener.opened, (QList<QUrl>{QUrl(device_page), QUrl(device_page)}));
    EXPECT_EQ(s.h.sent("login_device_start"), 1);
    EXPECT_EQ(s.h.sent("login_device_cancel"), 0);

    s.click("cancelSignIn");
    ASSERT_TRUE(Harness::settle([&] { return s.shows("signInButton") && s.h.sent("login_device_cancel") == 1; }));
    EXPECT_EQ(s.pane()->pane(), Pane::SignedOut);
    EXPECT_FALSE(s.shows("signInProblem"));
}

TEST(AccountPane, AFailedSignInShowsItsTextUnderTheButton) {
    PaneScreen s;
    s.open();
    s.h.fake.reply("login_device_start", Reply::ok(QJsonObject{{"verify_url", "file:///etc/passwd"}, {"user_code", "X"}}));
    s.click("signInButton");
    ASSERT_TRUE(Harness::settle([&] { return s.shows("signInProblem") && !s.account.busy(); }));
    EXPECT_EQ(s.text("signInProblemText"), "The server didn't give a code to confirm.");
    EXPECT_EQ(s.pane()->pane(), Pane::SignedOut);
    EXPECT_TRUE(s.opener.opened.isEmpty());
    s.shoot("signed_out_problem");
    // The next start clears it.
    s.startWaiting();
    ASSERT_TRUE(Harness::settle([&] { return !s.shows("signInProblem"); }));
}

TEST(AccountPane, ShowingLoadsTheAccountOnceAndAgainOnEachChange) {
    PaneScreen s;
    s.signInAs("ann@example.com");
    const int before = s.h.sent("me");
    s.open();
    ASSERT_TRUE(Harness::settle([&] { return s.h.sent("me") == before + 1; }));
    QTest::qWait(50);
    EXPECT_EQ(s.h.sent("me"), before + 1) << "one load when shown";
    EXPECT_EQ(s.pane()->pane(), Pane::SignedIn);
    EXPECT_EQ(s.text("signedInAs"), "ann@example.com");
    s.account.setInfo(QJsonObject{{"email", "ann@example.com"}});

    // Sign Out, cancelled: nothing changes.
    s.click("signOut");
    ASSERT_TRUE(Harness::settle([&] { return s.dialogOpen("confirmSignOutDialog"); }));
    EXPECT_TRUE(s.pane()->confirmSignOut());
    s.shoot("confirm_sign_out", false);
    s.click("confirmSignOutCancel");
    ASSERT_TRUE(Harness::settle([&] { return !s.dialogOpen("confirmSignOutDialog"); }));
    EXPECT_FALSE(s.pane()->confirmSignOut());
    EXPECT_EQ(s.h.sent("logout"), 0);
    EXPECT_EQ(s.pane()->pane(), Pane::SignedIn);

    // Confirmed: the signed-out pane once the model has refreshed, and the
    // load on that change leaves the account's information empty.
    s.h.fake.reply("logout", Reply::ok());
    s.h.fake.reply("status", Reply::ok(status(true, false)));
    s.click("signOut");
    ASSERT_TRUE(Harness::settle([&] { return s.dialogOpen("confirmSignOutDialog"); }));
    s.click("confirmSignOutConfirm");
    ASSERT_TRUE(Harness::settle([&] { return s.shows("signInButton"); }));
    EXPECT_FALSE(s.pane()->confirmSignOut());
    EXPECT_EQ(s.h.sent("logout"), 1);
    EXPECT_FALSE(s.shows("accountSection"));
    EXPECT_EQ(s.account.info(), std::nullopt);

    // Signing in elsewhere loads again.
    s.signInAs("bob@example.com");
    ASSERT_TRUE(Harness::settle([&] { return s.h.sent("me") == before + 2; }));
    EXPECT_EQ(s.text("signedInAs"), "bob@example.com");
}

TEST(AccountPane, TheSyncLineFollowsTheStateAndRefreshesEveryHalfMinute) {
    PaneScreen s;
    s.signInAs("ann@example.com");
    s.h.model->setSync(Sync::synced(test_clock().wall().addSecs(-59)));
    s.open();
    QQuickItem* label = s.item("syncLabel");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->property("text"), "Up to date");
    s.shoot("synced_now");
    // At the first refresh after the minute has passed.
    test_clock().advance(29s);
    QTest::qWait(20);
    EXPECT_EQ(label->property("text"), "Up to date");
    test_clock().advance(1s);
    ASSERT_TRUE(Harness::settle([&] { return label->property("text") == "Synced 1 minute ago"; }));
    test_clock().advance(30s);
    QTest::qWait(20);
    EXPECT_EQ(label->property("text"), "Synced 1 minute ago");

    struct Case {
        Sync sync;
        const char* text;
        const char* help;
        const char* picture;
    };
    const Case cases[] = {
        {Sync::synced(test_clock().wall().addDays(-1)), "Synced yesterday", "", "synced_yesterday"},
        {Sync::synced(test_clock().wall().addSecs(3600)), "Up to date", "", nullptr},
        {Sync::offline("Couldn't reach the server."), "Offline", "Couldn't reach the server.", "offline"},
        {Sync::off(), "Not signed in", "", "sync_off"},
        {Sync::syncing(), "Syncing…", "", "syncing"},
    };
    for (const auto& c : cases) {
        s.h.model->setSync(c.sync);
        EXPECT_EQ(label->property("text"), c.text);
        EXPECT_EQ(label->property("help"), c.help) << c.text;
        if (c.picture) s.shoot(c.picture);
    }
}

TEST(AccountPane, SyncNowIsOffUntilTheReloadReturns) {
    PaneScreen s;
    s.signInAs("ann@example.com");
    s.open();
    s.h.fake.reply("secrets_sync", Reply::ok(QJsonObject{{"synced", true}}).hold());
    s.click("syncNow");
    ASSERT_TRUE(Harness::settle([&] { return s.item("syncLabel")->property("text") == "Syncing…"; }));
    EXPECT_TRUE(s.pane()->syncing());
    EXPECT_FALSE(s.item("syncNow")->isEnabled());
    s.click("syncNow");
    s.pane()->syncNow();
    s.h.fake.release();
    ASSERT_TRUE(Harness::settle([&] { return s.item("syncNow")->isEnabled(); }));
    EXPECT_FALSE(s.pane()->syncing());
    EXPECT_EQ(s.item("syncLabel")->property("text"), "Up to date");
    EXPECT_EQ(s.h.sent("secrets_sync"), 1) << "a press while syncing starts nothing";

    // A sync that fails ends the same way, offline with its reason.
    s.h.fake.reply("secrets_sync", Reply::ok(QJsonObject{{"error", "no route to host"}}));
    s.click("syncNow");
    ASSERT_TRUE(Harness::settle([&] { return s.h.sent("secrets_sync") == 2 && s.item("syncNow")->isEnabled(); }));
    EXPECT_FALSE(s.pane()->syncing());
    EXPECT_EQ(s.item("syncLabel")->property("text"), "Offline");
    EXPECT_FALSE(s.item("syncLabel")->property("help").toString().isEmpty());
}

TEST(AccountPane, AFailedDeletionKeepsTheSectionsAndShowsItsText) {
    PaneScreen s;
    s.signInAs("ann@example.com");
    s.h.model->setSync(Sync::synced(test_clock().wall()));
    s.open();
    s.click("deleteAccount");
    ASSERT_TRUE(Harness::settle([&] { return s.dialogOpen("confirmDeleteDialog"); }));
    s.shoot("confirm_delete", false);
    s.h.fake.reply("delete_account", Reply::fail("api error (403): recent sign-in needed"));
    s.click("confirmDeleteConfirm");
    ASSERT_TRUE(Harness::settle([&] { return s.shows("problemSection"); }));
    EXPECT_FALSE(s.dialogOpen("confirmDeleteDialog"));
    EXPECT_FALSE(s.pane()->confirmDelete());
    EXPECT_EQ(s.text("problemText"), "Recent sign-in needed.");
    EXPECT_EQ(s.item("problemText")->property("color").value<QColor>(), tb::app::BrandColor::shared().red());
    EXPECT_TRUE(s.shows("accountSection"));
    EXPECT_TRUE(s.shows("syncSection"));
    EXPECT_EQ(s.pane()->pane(), Pane::SignedIn);
    s.shoot("delete_failed", false);

    // Cancelling the dialog only closes it.
    s.click("deleteAccount");
    ASSERT_TRUE(Harness::settle([&] { return s.dialogOpen("confirmDeleteDialog"); }));
    s.click("confirmDeleteCancel");
    ASSERT_TRUE(Harness::settle([&] { return !s.dialogOpen("confirmDeleteDialog"); }));
    EXPECT_EQ(s.h.sent("delete_account"), 1);
}

TEST(AccountPane, TheSettingsWindowsAccountTabShowsItsModel) {
    Harness h;
    tb::testing::FakePanelLayer layer;
    tb::app::QuickSearch search{{*h.model, test_clock(), h.clipboard, layer}, nullptr};
    tb::testing::TempDir dir;
    const auto path = [&](const char* name) { return QString::fromStdString((dir.path() / name).string()); };
    tb::app::CommandLineTool cli{{path("client"), path("link"), path("")},
                                 [](const QString&) { return tb::app::CommandLineTool::Outcome{126, {}}; },
                                 nullptr};
    tb::app::SiteIcons icons{h.settings, nullptr};
    tb::testing::RecordedServices services;
    tb::app::Autofill autofill{nullptr};
    tb::app::SettingsModel settings{{h.settings, search, cli, icons, services, autofill}, nullptr};
    h.settings.set("settingsTab", "account");
    h.reach(status(true, false, QString("ann@example.com")));
    QQmlEngine engine;
    auto window = tb::testing::open_settings(engine, *h.model, settings);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title(), "Account");
    QQuickItem* signedInAs = tb::testing::find_item(*window, "signedInAs");
    ASSERT_TRUE(signedInAs);
    EXPECT_TRUE(signedInAs->isVisible());
    EXPECT_EQ(signedInAs->property("text"), "ann@example.com");
    ASSERT_TRUE(Harness::settle([&] { return h.sent("me") >= 1; }));
}

}  // namespace account_view_test
