// The webhooks and activity pages and the vault settings sheet on the real
// libtambrel and the loopback service: a webhook added through the sheet
// shows its signing secret once, its test delivers or fails as the service
// answers, deleting it removes it there; the activity page lists what the
// service logged, latest first; a rename reaches the vault list, a taken
// name reads as such, and a second vault is deleted while the default one
// offers no deletion.
// The core starts once per process, so each case runs in a process of its
// own.
#include <QJsonArray>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "page_scene.hpp"
#include "qt_testing.hpp"
#include "real_core_calls.hpp"
#include "real_desk.hpp"
#include "secrets_server.hpp"
#include "task_wait.hpp"
#include "test_server.hpp"
#include "vault_developer.hpp"
#include "vault_settings.hpp"
#include "webhooks_page.hpp"

namespace real_core_webhooks_test {

using tb::app::VaultDeveloper;
using tb::app::WebhooksPage;
using tb::testing::PageScene;
using tb::testing::RealDesk;
using tb::testing::text;

namespace {

// The service's key for the signed-in account, used to read its stored webhooks and to add log
// entries. It must match the address given to signIn.
const std::string user = "u-ana@example.com";

// The webhooks page on the real core, with the two flows its case repeats: adding a webhook and
// sending a test to one. It keeps only a reference to the VaultDeveloper, which therefore has to
// outlive it.
struct Hooks : PageScene {
    VaultDeveloper& dev;
    Hooks(tb::app::AppModel& model, VaultDeveloper& d)
        : PageScene(model, d,
                    "WebhooksView { objectName: \"view\"; anchors.fill: parent; model: appModel; dev: developer; "
                    "canCreate: true }",
                    "webhookRow", "webhooks_real_core"),
          dev(d) {}
    // Found by type alone, since the view creates the page object itself and no name is needed to
    // tell it apart.
    WebhooksPage* page() const { return scene->window->findChild<WebhooksPage*>(); }
    // An address typed into the sheet and added, through the hand-off.
    QString add(const QString& url) {
        click("newWebhook");
        EXPECT_TRUE(settle([&] { return opened("newWebhookPopup"); }));
        type("urlField", url);
        click("addButton");
        // The sheet stays open when adding fails, so a timeout here prints the problem text as the
        // likely cause.
        EXPECT_TRUE(settle([&] { return !shown("newWebhookPopup"); })) << dev.problemText().toStdString();
        // The clock is a manual one: the secret sheet opens only when the test moves time past the
        // hand-off pause. Moving it before the first sheet has closed could come too early for
        // that pause.
        tb::testing::test_clock().advance(WebhooksPage::hand_off);
        EXPECT_TRUE(settle([&] { return opened("secretSheet"); }));
        // The secret has to be read while its sheet is open, because closing the sheet discards
        // it.
        const QString secret = label("secretText");
        click("secretDone");
        // Waiting for the sheet to go leaves the page free for the next add, which begins with a
        // click on the page beneath.
        EXPECT_TRUE(settle([&] { return !shown("secretSheet"); }));
        return secret;
    }
    // Sends a test to the webhook in the given row through its context menu and returns the
    // sentence the page shows as the result.
    QString test(int row) {
        QQuickItem* send = menuItem(row, "webhookMenu", "testItem");
        EXPECT_TRUE(send);
        // ASSERT_TRUE can't be used in a function that returns a value, so EXPECT_TRUE reports the
        // missing item and this line leaves before a null is clicked.
        if (!send) return {};
        scene->settle();
        scene->click(send);
        // Waits for a result and for the end of the sending, so that the text read below doesn't
        // belong to a test still under way.
        EXPECT_TRUE(settle([&] { return page()->hasResult() && page()->testingText().isEmpty(); }));
        scene->settle();
        return item(QStringLiteral("resultSection"), QStringLiteral("resultText"))->property("text").toString();
    }
};

}  // namespace

TEST(RealCoreWebhooks, AddedTestedAndDeletedOnTheService) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::TestServer server;
    RealDesk r;
    r.signIn(text(server.base()), "ana@example.com");
    const QString vault = tb::testing::first_vault_id();
    VaultDeveloper dev(vault, &r.model);
    Hooks s(r.model, dev);
    // Rows are also empty before the first load, so the check for an empty page means something
    // only after it.
    ASSERT_TRUE(s.settle([&] { return dev.webhooksLoaded(); }));
    EXPECT_TRUE(s.rows().isEmpty());

    // Both webhooks use one host and differ in the path alone. One delivers and the other is
    // answered with error 500, which covers both results below.
    const QString secret = s.add("http://127.0.0.1/deploy");
    // A random secret for each webhook, as a real server gives.
    const QRegularExpression shape("^whsec_[0-9a-f]{48}$");
    EXPECT_TRUE(shape.match(secret).hasMatch()) << secret.toStdString();
    EXPECT_FALSE(s.page()->hasShown()) << "the secret goes with its sheet";
    const QString second = s.add("http://127.0.0.1/fail");
    EXPECT_TRUE(shape.match(second).hasMatch()) << second.toStdString();
    EXPECT_NE(second, secret);
    ASSERT_TRUE(s.settle([&] { return s.rows().size() == 2; }));
    // Asks the service's own store, so two rows drawn by the page alone would not be enough.
    EXPECT_EQ(server.secrets().webhooks(user, vault.toStdString()).size(), 2u);

    // Both rows show the host; the test's answer tells them apart.
    QStringList results;
    for (int row = 0; row < 2; ++row) results << s.test(row);
    // Sorting frees the check from the order of the rows: the text starting with a digit comes
    // before the one starting with T, whichever row gave it.
    results.sort();
    EXPECT_EQ(results, (QStringList{"127.0.0.1 answered with error 500.", "Test delivered to 127.0.0.1."}));

    // Which of the two webhooks is in row 0 doesn't matter, as only the number left is checked, on
    // the page and on the service.
    QQuickItem* del = s.menuItem(0, "webhookMenu", "deleteItem");
    ASSERT_TRUE(del);
    s.scene->settle();
    s.scene->click(del);
    ASSERT_TRUE(s.settle([&] { return s.opened("deleteDialog"); }));
    s.click("confirmAction");
    ASSERT_TRUE(s.settle([&] { return s.rows().size() == 1; })) << dev.problemText().toStdString();
    EXPECT_EQ(server.secrets().webhooks(user, vault.toStdString()).size(), 1u);
    EXPECT_FALSE(dev.hasProblem()) << dev.problemText().toStdString();
    QTest::qWait(200);
}

TEST(RealCoreWebhooks, TheActivityPageListsTheServicesLogLatestFirst) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::TestServer server;
    RealDesk r;
    r.signIn(text(server.base()), "ana@example.com");
    const QString vault = tb::testing::first_vault_id();
    const std::string project = vault.toStdString();
    // The log names tokens by id; the core gives their names. Making one
    // logs that too, now.
    tb::testing::call("secrets_token_create", {{"vault", vault}, {"name", "ci"}});
    // The id is read back from the core because the log entry added below has to name this very
    // token for the page to show it as ci.
    const QJsonArray tokens = tb::testing::call("secrets_tokens", {{"vault", vault}}).toArray();
    ASSERT_EQ(tokens.size(), 1);
    const std::string token = tokens[0].toObject().value("id").toString().toStdString();
    // The entries go in oldest first, the reverse of what the page must show, so a page that kept
    // the order of adding would fail.
    server.secrets().add_log(user, {{"at", "2026-03-04T10:30:00Z"}, {"action", "env_write"}, {"project_id", project}});
    server.secrets().add_log(user, {{"at", "2026-03-05T10:30:00Z"}, {"action", "token_read"}, {"project_id", project},
                                    {"token_id", token}, {"ip", "10.0.0.1"}});
    // This entry belongs to another project. It is the latest of the three added here, so it would
    // stand above the other two if the page didn't leave it out.
    server.secrets().add_log(user, {{"at", "2026-03-06T10:30:00Z"}, {"action", "env_write"}, {"project_id", "other"}});
    VaultDeveloper dev(vault, &r.model);
    PageScene s(r.model, dev, "VaultActivityView { objectName: \"view\"; anchors.fill: parent; dev: developer }",
                "eventRow", "activity_real_core");
    // Three rows are expected: the token creation logged by the call above and the two entries of
    // this vault. The fourth entry, of project other, must not count.
    ASSERT_TRUE(s.settle([&] { return s.rows().size() == 3; })) << dev.problemText().toStdString();
    s.scene->settle();
    const auto rows = s.rows();
    EXPECT_EQ(PageScene::in(rows[0], "eventTitle"), "Service token created");
    EXPECT_EQ(PageScene::in(rows[1], "eventTitle"), "Read by a service token");
    // The log entry holds only the token's id, so the name ci in this line shows that the id was
    // looked up.
    EXPECT_EQ(PageScene::in(rows[1], "eventDetail"), "“ci” · 10.0.0.1");
    EXPECT_EQ(PageScene::in(rows[2], "eventTitle"), "Items changed");
    EXPECT_FALSE(dev.hasProblem());
    QTest::qWait(200);
}

TEST(RealCoreVaultSettings, RenameTakenNameAndDeleteOnTheCore) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::TestServer server;
    RealDesk r;
    r.signIn(text(server.base()), "ana@example.com");
    const QString home = tb::testing::first_vault_id();
    // This vault is made by a direct core call, which the model doesn't learn of by itself; hence
    // the reload before its id is looked up.
    tb::testing::call("secrets_vault_create", {{"name", "Side"}});
    tb::testing::waitFor(r.model.reload(false));
    QString side;
    for (const auto& v : r.model.vaults())
        if (v.name == "Side") side = v.id;
    // An id left empty means the model never listed the vault, and the sheet for it further down
    // would have nothing to open.
    ASSERT_FALSE(side.isEmpty());
    // Asks the core afresh at each call instead of reading the model, so it shows what was really
    // stored. Sorted, so comparisons don't depend on the core's order.
    auto names = [] {
        QStringList out;
        for (const QJsonValue& v : tb::testing::call("secrets_vaults").toArray()) out << v.toObject().value("name").toString();
        out.sort();
        return out;
    };
    // PageScene wants a VaultDeveloper, but the settings view's QML doesn't refer to it, so one
    // for a vault id that isn't real will do.
    VaultDeveloper unused("none", &r.model);
    // Opens the settings sheet for one vault. The row name is a mere filler, since this case never
    // calls rows().
    const auto sheet = [&](const QString& id) {
        return std::make_unique<PageScene>(
            r.model, unused,
            "VaultSettingsView { objectName: \"view\"; anchors.fill: parent; model: appModel; vaultID: \"" +
                id.toUtf8() + "\" }",
            "eventRow", "vault_settings_real_core");
    };
    {
        // The inner block closes this sheet before the one for the second vault is opened.
        auto s = sheet(home);
        auto* settings = s->scene->window->findChild<tb::app::VaultSettings*>();
        ASSERT_TRUE(settings);
        s->scene->settle();
        EXPECT_FALSE(s->visible("deleteSection")) << "the default vault offers no deletion";
        settings->rename("Home");
        // The end of the work alone wouldn't prove the rename, so the wait also asks the core
        // whether the name is there.
        ASSERT_TRUE(s->settle([&] { return !settings->busy() && names().contains("Home"); }))
            << settings->problemText().toStdString() << names().join(", ").toStdString();
        EXPECT_FALSE(settings->problem());
        // Side is the name of the other vault, so this rename must be refused, and the list
        // checked below must still hold both names unchanged.
        settings->rename("Side");
        ASSERT_TRUE(s->settle([&] { return !settings->busy() && settings->problem().has_value(); }));
        EXPECT_EQ(settings->problemText(), "That name is already taken.");
        EXPECT_EQ(names(), (QStringList{"Home", "Side"}));
    }
    auto s = sheet(side);
    auto* settings = s->scene->window->findChild<tb::app::VaultSettings*>();
    ASSERT_TRUE(settings);
    int deleted = 0;
    // Connected before deleteVault is called, so the signal can't be missed however soon it comes.
    QObject::connect(settings, &tb::app::VaultSettings::deleted, [&] { ++deleted; });
    s->scene->settle();
    EXPECT_TRUE(s->visible("deleteSection"));
    settings->deleteVault();
    ASSERT_TRUE(s->settle([&] { return deleted == 1; })) << settings->problemText().toStdString();
    EXPECT_EQ(names(), QStringList{"Home"});
    // The core's list is already one shorter here, but the model follows in its own time, so its
    // list is waited for and not checked at once.
    ASSERT_TRUE(s->settle([&] {
        return std::none_of(r.model.vaults().begin(), r.model.vaults().end(),
                            [&](const auto& v) { return v.id == side; });
    }));
    // Keeps the event loop running a little longer before the sheet, the models and the service
    // are destroyed.
    QTest::qWait(200);
}

}  // namespace real_core_webhooks_test
