// The webhooks page and its creation sheet, offscreen on the fake core and
// the shared manual clock: which addresses may be added and how they are
// sent, the delivery lines, one test at a time, who may add and delete,
// the deletion's wording, the 0.4 s hand-off to the secret sheet (also
// when the sheet was cancelled meanwhile), and a problem left by another
// page; with pictures.
#include <QJsonArray>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

#include "brand_color.hpp"
#include "dates.hpp"
#include "model_harness.hpp"
#include "page_scene.hpp"
#include "vault_developer.hpp"
#include "webhooks_page.hpp"
#include "qt_children.hpp"
#include "checked.hpp"

using tb::testing::element_at;

using tb::testing::child_named;

namespace webhooks_view_test {

using tb::app::VaultDeveloper;
using tb::app::Webhook;
using tb::app::WebhooksPage;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using Reply = FakeCore::Reply;
using Delivery = WebhooksPage::Delivery;
using namespace std::chrono_literals;

namespace {

const QString vault = "v-1";
// Made up for the tests: the prefix and forty times the same letter, 46 characters in all. It is
// compared in full, so a shortened or masked display would fail.
const QString secret = "whsec_" + QString(40, QLatin1Char('s'));

// Leaving out the last three arguments sends nulls, which describes a webhook that has had no
// delivery yet.
QJsonObject hook(const QString& id, const QString& label, const QString& url, const QJsonValue& at = QJsonValue::Null,
                 const QJsonValue& status = QJsonValue::Null, const QJsonValue& error = QJsonValue::Null) {
    return {{"id", id},           {"label", label},         {"url", url},
            {"last_delivery_at", at}, {"last_status", status}, {"last_error", error}};
}

// Queues the first list before anything can ask for it. The developer lives in this base and not
// in Screen, so it already exists when the scene is built around it.
struct OnFakeCore {
    Harness h;
    VaultDeveloper dev{vault, h.model.get()};
    explicit OnFakeCore(std::optional<Reply> first) {
        if (first) h.fake.reply("secrets_webhooks", *first);
    }
};

struct Screen : OnFakeCore, tb::testing::PageScene {
    // The right to create is written into the QML source as true or false, so it stays the same
    // for the life of the screen. By default the user may create and the first list is empty.
    explicit Screen(bool canCreate = true, std::optional<Reply> first = Reply::ok(QJsonArray{}))
        : OnFakeCore(std::move(first)),
          PageScene(*h.model, dev,
                    "WebhooksView { objectName: \"view\"; anchors.fill: parent; model: appModel; dev: developer; "
                    "canCreate: " + QByteArray(canCreate ? "true" : "false") + " }",
                    "webhookRow", "webhooks") {}
    WebhooksPage* page() const { return scene->window->findChild<WebhooksPage*>(); }
    // Waits for the first list and then for the layout. The wait also uses up the queued first
    // reply, so a test that queues another list should do so after this. A failed ASSERT leaves
    // only this helper, not the test that called it.
    void loaded() {
        ASSERT_TRUE(settle([&] { return dev.webhooksLoaded(); }));
        scene->settle();
    }
    // Returns only when the popup reports that it is fully open, so that the typing and clicks
    // that follow reach its fields.
    void openSheet() {
        click("newWebhook");
        ASSERT_TRUE(settle([&] { return opened("newWebhookPopup"); }));
    }
    // The row's menu item, as shown.
    QQuickItem* menuItem(int row, const char* name) { return PageScene::menuItem(row, "webhookMenu", name); }
};

// Sets the three delivery fields directly, including combinations such as a time with a negative
// status, without going through JSON.
Webhook delivered(std::optional<QDateTime> at, std::optional<qint64> status, std::optional<QString> error) {
    Webhook w;
    w.url = "https://a.example";
    w.lastDeliveryAt = at;
    w.lastStatus = status;
    w.lastError = error;
    return w;
}

}  // namespace

// Spaces and tabs around the address are dropped before the check, but a line break is not, so the
// last case fails. The scheme may be in capitals and must be http or https; an address without a
// host or with a space inside is refused.
TEST(WebhooksPage, OnlyHttpAddressesWithAHostAreValid) {
    struct Case {
        const char* typed;
        bool valid;
    };
    const Case cases[] = {{"ftp://a.example", false}, {"https://", false},      {"word", false},
                          {"", false},                {"   ", false},           {"https://a b.example", false},
                          {" HTTPS://Ex.com ", true}, {"\thttp://10.0.0.1:8080/x\t", true},
                          {"https://a.example/hook?x=1", true},                  {"\nhttps://a.example", false}};
    for (const auto& c : cases) EXPECT_EQ(WebhooksPage::valid(c.typed), c.valid) << c.typed;
}

// The label wins once trimmed; one made only of blanks counts as missing. The host then stands in
// with its capitals kept, while the scheme, the user part before the @, the port and the path are
// left out. A parser that lowers the host would fail here.
TEST(WebhooksPage, TheNameSentIsTheLabelElseTheHostAsTyped) {
    EXPECT_EQ(WebhooksPage::nameToSend("  Redeploy  ", "https://a.example"), "Redeploy");
    EXPECT_EQ(WebhooksPage::nameToSend("", " HTTPS://Ex.com/hook "), "Ex.com");
    EXPECT_EQ(WebhooksPage::nameToSend(" \t", "https://user@Hooks.Example:8443/x"), "Hooks.Example");
}

// The order of the questions matters. Without a time nothing was sent, whatever the other fields
// say. Then 200 to 299 means delivered, even with an old error text. Any other status above 0 is
// shown as a number and hides the error text. Only 0, a negative or a missing status falls back to
// that text, or to a bare "Failed".
TEST(WebhooksPage, DeliveryStatusInOrder) {
    const QDateTime at = QDateTime::fromString("2026-03-04T10:30:00Z", Qt::ISODate);
    // The expected text is made with the same formatter as the page's, so the test doesn't depend
    // on the time zone or the locale of the machine.
    const QString when = tb::app::DateStyles::abbreviatedDateTime(at);
    struct Case {
        std::optional<QDateTime> at;
        std::optional<qint64> status;
        std::optional<QString> error;
        QString text;
        Delivery delivery;
    };
    // The cases sit on both edges of the range: 199 fails, 200 and 299 are delivered, 300 fails. A
    // status of 1 is still shown as a number, while 0 gives way to "timeout".
    const Case cases[] = {
        {std::nullopt, 204, std::nullopt, "Nothing sent yet", Delivery::none},
        {std::nullopt, 500, "timeout", "Nothing sent yet", Delivery::none},
        {at, 204, std::nullopt, "Delivered " + when, Delivery::delivered},
        {at, 200, "old", "Delivered " + when, Delivery::delivered},
        {at, 299, std::nullopt, "Delivered " + when, Delivery::delivered},
        {at, 199, std::nullopt, "Failed: error 199", Delivery::failed},
        {at, 300, "ignored", "Failed: error 300", Delivery::failed},
        {at, 1, std::nullopt, "Failed: error 1", Delivery::failed},
        {at, 0, "timeout", "Failed: timeout", Delivery::failed},
        {at, -3, "timeout", "Failed: timeout", Delivery::failed},
        {at, 0, std::nullopt, "Failed", Delivery::failed},
        {at, std::nullopt, "refused", "Failed: refused", Delivery::failed},
        {at, std::nullopt, std::nullopt, "Failed", Delivery::failed},
    };
    for (const auto& c : cases) {
        const auto s = WebhooksPage::status(delivered(c.at, c.status, c.error));
        EXPECT_EQ(s.text, c.text) << c.text.toStdString();
        EXPECT_EQ(s.delivery, c.delivery) << c.text.toStdString();
    }
}

// The held first list shows the page before it knows anything, the empty reply shows it with no
// webhooks, and a second load brings four rows, each with a different kind of delivery line.
TEST(WebhooksView, RowsNameTheHostAndTellTheDelivery) {
    Screen s(true, Reply::ok(QJsonArray{}).hold());
    ASSERT_TRUE(s.h.fake.waitHeld(1));
    s.scene->settle();
    EXPECT_EQ(s.label("pageTitle"), "Webhooks");
    EXPECT_FALSE(s.visible("noWebhooks")) << "not before the first load";
    EXPECT_EQ(s.label("newWebhook"), "New Webhook…");
    EXPECT_EQ(s.label("webhookFooter"),
              "When anything in this vault changes, Tambrel sends a signed POST (vault.updated) to these addresses. "
              "No secret values are sent.");
    s.h.fake.release();
    s.loaded();
    EXPECT_TRUE(s.visible("noWebhooks"));
    EXPECT_EQ(s.label("noWebhooks"), "No webhooks yet.");

    // A labelled delivery that worked, an unlabelled one with an error status, an address that
    // can't be parsed and was never tried, and a status of 0 that leaves the error text to speak.
    s.h.fake.reply("secrets_webhooks",
                   Reply::ok(QJsonArray{hook("a", "Redeploy site", "https://api.Vercel.com/v1/hook", "2026-03-04T10:30:00Z", 204),
                                        hook("b", "", "https://b.example/x", "2026-03-04T10:30:00Z", 500),
                                        hook("c", "", "not a url"),
                                        hook("d", "ci", "https://d.example", "2026-03-04T10:30:00Z", 0, "timeout")}));
    // Showing the view again is what fetches the new list, so its reply is queued first.
    s.item("view")->setVisible(false);
    s.item("view")->setVisible(true);
    ASSERT_TRUE(s.settle([&] { return s.rows().size() == 4; }));
    EXPECT_EQ(s.h.sent("secrets_webhooks"), 2) << "each showing loads";
    EXPECT_FALSE(s.visible("noWebhooks"));
    const auto rows = s.rows();
    EXPECT_EQ(Screen::in(rows[0], "webhookName"), "Redeploy site");
    // The capital in the host is kept as it was entered.
    EXPECT_EQ(Screen::in(rows[0], "webhookHost"), "api.Vercel.com");
    EXPECT_TRUE(child_named<QQuickItem*>(rows[0], "webhookHost")->isVisible());
    EXPECT_TRUE(Screen::in(rows[0], "webhookStatus").startsWith("Delivered "));
    // Without a label the host moves up to the name line, and the second line is hidden so that it
    // isn't given twice.
    EXPECT_EQ(Screen::in(rows[1], "webhookName"), "b.example");
    EXPECT_FALSE(child_named<QQuickItem*>(rows[1], "webhookHost")->isVisible()) << "no second line without a label";
    EXPECT_EQ(Screen::in(rows[1], "webhookStatus"), "Failed: error 500");
    // No host can be found in this address, so the stored text itself is the name.
    EXPECT_EQ(Screen::in(rows[2], "webhookName"), "not a url");
    EXPECT_EQ(Screen::in(rows[2], "webhookStatus"), "Nothing sent yet");
    EXPECT_EQ(Screen::in(rows[3], "webhookStatus"), "Failed: timeout");
    const QColor red = tb::app::BrandColor::shared().red();
    const QColor brand = tb::app::BrandColor::shared().brand();
    const auto colour = [](QQuickItem* row, const char* name) {
        return child_named<QQuickItem*>(row, name)->property("color").value<QColor>();
    };
    EXPECT_EQ(colour(rows[0], "webhookStatus"), brand);
    EXPECT_EQ(colour(rows[0], "statusSymbol"), brand);
    EXPECT_EQ(child_named<QQuickItem*>(rows[0], "statusSymbol")->property("name").toString(), "checkmark.circle.fill");
    EXPECT_EQ(colour(rows[1], "webhookStatus"), red);
    EXPECT_EQ(child_named<QQuickItem*>(rows[1], "statusSymbol")->property("name").toString(), "xmark.circle.fill");
    // An error text from the other end can be long; the status line is cut after two lines.
    EXPECT_EQ(child_named<QQuickItem*>(rows[1], "webhookStatus")->property("maximumLineCount").toInt(), 2);
    // With nothing sent there is neither success nor failure to mark: no symbol, and the text
    // isn't red.
    EXPECT_FALSE(child_named<QQuickItem*>(rows[2], "statusSymbol")->isVisible());
    EXPECT_NE(colour(rows[2], "webhookStatus"), red);
    s.shoot("rows");
}

// The page remembers the id of the one webhook being tested and refuses further tests until the
// answer is in. The first answer is held to look at that state, and a second test afterwards shows
// that the block is lifted.
TEST(WebhooksView, OneTestAtATimeAndItsResult) {
    const QJsonArray both{hook("a", "", "https://a.example"), hook("b", "", "https://b.example")};
    Screen s(true, Reply::ok(both));
    s.loaded();
    // Each test reloads the list.
    s.h.fake.fallback("secrets_webhooks", Reply::ok(both));
    // The call itself succeeds and it is the webhook that answered with 500. That makes it a test
    // result, shown in the result section, and not a problem of the page.
    s.h.fake.reply("secrets_webhook_test", Reply::ok(QJsonObject{{"ok", false}, {"status", 500}}).hold());
    QQuickItem* test = s.menuItem(0, "testItem");
    ASSERT_TRUE(test);
    EXPECT_EQ(test->property("text").toString(), "Send Test");
    // The menu still opening would take the click elsewhere.
    s.scene->settle();
    s.scene->click(test);
    ASSERT_TRUE(s.h.fake.waitHeld(1)) << s.h.sent("secrets_webhook_test");
    s.scene->settle();
    EXPECT_EQ(s.page()->testingText(), "a");
    // The rows are fetched anew for each check, because the reload after a test may replace the
    // row items.
    EXPECT_TRUE(child_named<QQuickItem*>(element_at(s.rows(), 0), "testSpinner")->isVisible());
    EXPECT_FALSE(child_named<QQuickItem*>(element_at(s.rows(), 1), "testSpinner")->isVisible());
    // Another test meanwhile does nothing.
    s.page()->sendTest("b");
    s.page()->sendTest("a");
    // Time for a refused test to reach the core, if it were sent after all.
    QTest::qWait(30);
    EXPECT_EQ(s.h.sent("secrets_webhook_test"), 1);
    EXPECT_EQ(s.page()->testingText(), "a");
    EXPECT_TRUE(child_named<QQuickItem*>(element_at(s.rows(), 0), "testSpinner")->isVisible());
    s.h.fake.release();
    ASSERT_TRUE(s.settle([&] { return s.page()->hasResult(); }));
    s.scene->settle();
    EXPECT_EQ(s.page()->testingText(), "");
    EXPECT_FALSE(child_named<QQuickItem*>(element_at(s.rows(), 0), "testSpinner")->isVisible());
    EXPECT_TRUE(s.visible("resultSection"));
    EXPECT_EQ(s.item("resultSection", "resultText")->property("text").toString(), "a.example answered with error 500.");
    EXPECT_EQ(s.item("resultSection", "resultSymbol")->property("name").toString(), "xmark.circle.fill");
    EXPECT_EQ(s.item("resultSection", "resultSymbol")->property("color").value<QColor>(),
              tb::app::BrandColor::shared().red());

    s.h.fake.reply("secrets_webhook_test", Reply::ok(QJsonObject{{"ok", true}, {"status", 204}}));
    s.page()->sendTest("b");
    // The result of the first test is still there when the second starts, so having a result isn't
    // enough to wait for; only resultOk tells the new one from the old.
    ASSERT_TRUE(s.settle([&] { return s.page()->hasResult() && s.page()->resultOk(); }));
    s.scene->settle();
    EXPECT_EQ(s.item("resultSection", "resultText")->property("text").toString(), "Test delivered to b.example.");
    EXPECT_EQ(s.item("resultSection", "resultSymbol")->property("name").toString(), "checkmark.circle.fill");
    EXPECT_EQ(s.item("resultSection", "resultSymbol")->property("color").value<QColor>(),
              tb::app::BrandColor::shared().brand());
    // Exactly two calls: the two attempts made while the first test was running left no trace.
    EXPECT_EQ(tb::testing::sentParams(s.h.fake, "secrets_webhook_test"),
              (QList<QJsonValue>{QJsonObject{{"vault", vault}, {"webhook", "a"}},
                                 QJsonObject{{"vault", vault}, {"webhook", "b"}}}));
    s.shoot("test_result");
}

// Testing needs no special right, so the menu keeps that item. The delete item isn't merely
// disabled or invisible: the lookup finds none.
TEST(WebhooksView, WithoutTheRightNoAddNoDeleteButTesting) {
    Screen s(false, Reply::ok(QJsonArray{hook("a", "", "https://a.example")}));
    s.loaded();
    EXPECT_FALSE(s.visible("newWebhook"));
    EXPECT_TRUE(s.menuItem(0, "testItem"));
    EXPECT_FALSE(s.menuItem(0, "deleteItem"));
    // askDelete doesn't look at the right itself. A new way to reach it has to check that on its
    // own, as the menu does.
    s.page()->askDelete("a");
    EXPECT_TRUE(s.page()->deleting()) << "the page itself would ask; only the menu hides it";
}

// The title quotes the label just as it is stored, so an unlabelled webhook gives empty quotes.
// The message names the host, which tells the user which webhook is meant.
TEST(WebhooksView, DeletingAsksWithTheLabelAsStoredAndTheHost) {
    Screen s(true, Reply::ok(QJsonArray{hook("a", "", "https://a.example/hook"), hook("b", "ci", "https://b.example")}));
    s.loaded();
    QQuickItem* del = s.menuItem(0, "deleteItem");
    ASSERT_TRUE(del);
    EXPECT_EQ(del->property("text").toString(), "Delete…");
    s.scene->click(del);
    ASSERT_TRUE(s.settle([&] { return s.opened("deleteDialog"); }));
    EXPECT_EQ(s.object("deleteDialog")->property("title").toString(), "Delete “”?");
    EXPECT_EQ(s.label("confirmMessage"), "a.example is no longer told about changes.");
    EXPECT_EQ(s.label("confirmAction"), "Delete Webhook");
    s.shoot("delete_confirmation");
    // Confirming leads to two calls, the deletion and a reload of the list. Both replies must be
    // queued before the click, and the row vanishes because the second list no longer has it.
    s.h.fake.reply("secrets_webhook_delete", Reply::ok());
    s.h.fake.reply("secrets_webhooks", Reply::ok(QJsonArray{hook("b", "ci", "https://b.example")}));
    s.click("confirmAction");
    ASSERT_TRUE(s.settle([&] { return s.rows().size() == 1; }));
    EXPECT_FALSE(s.page()->deleting());
    EXPECT_EQ(tb::testing::sentParams(s.h.fake, "secrets_webhook_delete"),
              (QList<QJsonValue>{QJsonObject{{"vault", vault}, {"webhook", "a"}}}));
    // Cancel sends nothing.
    s.page()->askDelete("b");
    ASSERT_TRUE(s.settle([&] { return s.opened("deleteDialog"); }));
    EXPECT_EQ(s.object("deleteDialog")->property("title").toString(), "Delete “ci”?");
    s.click("confirmCancel");
    ASSERT_TRUE(s.settle([&] { return !s.shown("deleteDialog"); }));
    EXPECT_EQ(s.h.sent("secrets_webhook_delete"), 1);
}

// One open sheet goes through two attempts. In the first the core answers without a secret, in the
// second it fails; both times the sheet stays and keeps what was typed, so the second call carries
// the same address with a new label.
TEST(WebhooksView, TheSheetSendsTheTrimmedAddressAndTheHostForAnEmptyName) {
    Screen s;
    s.loaded();
    s.openSheet();
    EXPECT_EQ(s.label("sheetTitle"), "New Webhook");
    EXPECT_EQ(s.item("labelField")->property("placeholderText").toString(), "For example Redeploy site");
    EXPECT_EQ(s.item("urlField")->property("placeholderText").toString(), "https://");
    EXPECT_EQ(s.label("inputFooter"), "A deploy hook URL from Vercel or Cloudflare Pages can be pasted here as it is: "
                                      "your site redeploys on every change.");
    EXPECT_EQ(s.object("newWebhookSheet")->property("implicitWidth").toReal(), 440);
    EXPECT_EQ(s.object("newWebhookSheet")->property("implicitHeight").toReal(), 300);
    EXPECT_FALSE(s.item("addButton")->isEnabled());
    s.type("urlField", "https://");
    EXPECT_FALSE(s.item("addButton")->isEnabled()) << "a scheme without a host";
    s.shoot("new_webhook_sheet");
    // Emptied through the page first, so that the field holds only the address typed next and not
    // that text after the earlier scheme.
    s.page()->setUrl(QString());
    s.type("urlField", " HTTPS://Ex.com ");
    ASSERT_TRUE(s.item("addButton")->isEnabled());
    // No secret back: the sheet stays, nothing opens.
    s.h.fake.reply("secrets_webhook_create", Reply::ok(QJsonObject{{"id", "w1"}, {"secret", ""}}));
    s.h.fake.fallback("secrets_webhooks", Reply::ok(QJsonArray{}));
    s.click("addButton");
    // The count comes with the busy check because the page is also not busy before the click has
    // been handled.
    ASSERT_TRUE(s.settle([&] { return s.h.sent("secrets_webhook_create") == 1 && !s.page()->busy(); }));
    // Moves the clock well past the 0.4 s of the hand-off. A secret sheet waiting to open would do
    // so now.
    tb::testing::test_clock().advance(1s);
    QTest::qWait(30);
    EXPECT_TRUE(s.opened("newWebhookPopup"));
    EXPECT_FALSE(s.page()->hasShown());
    s.type("labelField", "  Redeploy ");
    s.h.fake.reply("secrets_webhook_create", Reply::fail("nope"));
    s.click("addButton");
    ASSERT_TRUE(s.settle([&] { return s.h.sent("secrets_webhook_create") == 2 && !s.page()->busy(); }));
    s.scene->settle();
    EXPECT_TRUE(s.visible("sheetProblem")) << "a failure shows in the sheet";
    EXPECT_TRUE(s.item("addButton")->isEnabled()) << "and it can be tried again";
    // The first label is the host taken from the address, since the name field was empty; the
    // second is the trimmed name. The address loses its outer blanks but keeps its capitals.
    EXPECT_EQ(tb::testing::sentParams(s.h.fake, "secrets_webhook_create"),
              (QList<QJsonValue>{QJsonObject{{"vault", vault}, {"url", "HTTPS://Ex.com"}, {"label", "Ex.com"}},
                                 QJsonObject{{"vault", vault}, {"url", "HTTPS://Ex.com"}, {"label", "Redeploy"}}}));
}

// The secret is shown a single time, so cancelling the sheet while the request is under way must
// not lose it: the webhook is created anyway, and the secret sheet has to follow in both passes.
TEST(WebhooksView, AnAddHandsOverToTheSecretSheetAfterThePauseEvenWhenCancelled) {
    for (bool cancel : {false, true}) {
        Screen s;
        s.loaded();
        // Held so that the second pass can cancel between the sending and the answer.
        s.h.fake.reply("secrets_webhook_create", Reply::ok(QJsonObject{{"id", "w9"}, {"secret", secret}}).hold());
        // Meant for the reload after the creation. It is queued after loaded(), which has already
        // used up the empty first list.
        s.h.fake.reply("secrets_webhooks", Reply::ok(QJsonArray{hook("w9", "a.example", "https://a.example/x")}));
        s.openSheet();
        s.type("urlField", "https://a.example/x");
        s.click("addButton");
        ASSERT_TRUE(s.h.fake.waitHeld(1));
        if (cancel) {
            s.click("cancelButton");
            ASSERT_TRUE(s.settle([&] { return !s.shown("newWebhookPopup"); }));
        }
        s.h.fake.release();
        ASSERT_TRUE(s.settle([&] { return !s.page()->busy(); })) << cancel;
        EXPECT_FALSE(s.shown("newWebhookPopup"));
        EXPECT_FALSE(s.page()->creating());
        // Waits until the page is asleep on the manual clock. Time moved forward before that
        // wouldn't count towards the pause, and the sheet would open later than the steps below
        // expect.
        ASSERT_TRUE(s.settle([&] { return tb::testing::test_clock().sleepers() > 0; }));
        // One millisecond short of the pause, 399 of 400 ms, and then the last one: this pins the
        // moment from both sides.
        tb::testing::test_clock().advance(WebhooksPage::hand_off - 1ms);
        // Real time, in which a timer that ran out too early could still open the sheet.
        QTest::qWait(30);
        EXPECT_FALSE(s.opened("secretSheet")) << "not before 0.4 s";
        tb::testing::test_clock().advance(1ms);
        ASSERT_TRUE(s.settle([&] { return s.opened("secretSheet"); })) << cancel;
        EXPECT_EQ(s.label("secretTitle"), "Webhook Added");
        EXPECT_EQ(s.label("secretNote"), "This is its signing secret. Copy it now: Tambrel won't show it again.");
        EXPECT_EQ(s.label("secretExtra"), "Each delivery carries a tambrel-signature header made with this secret. "
                                          "Check it on your server to know the request came from Tambrel.");
        EXPECT_EQ(s.label("secretText"), secret);
        // The new row came from the second list reply, which shows that the reload was done by the
        // time the secret is on screen.
        ASSERT_EQ(s.rows().size(), 1) << "the list was reloaded";
        if (!cancel) s.shoot("secret_sheet");
        s.click("secretCopy");
        s.click("secretDone");
        ASSERT_TRUE(s.settle([&] { return !s.shown("secretSheet"); }));
        // Closing the sheet also clears the secret from the page, so it can't come up again.
        EXPECT_FALSE(s.page()->hasShown());
    }
}

// The developer object is shared between pages, and so is its problem. Loading this page's list
// must leave another page's failure standing; only an action of the user here clears it. Each of
// the three actions gets its own screen, as the first to run would clear the problem for the
// others.
TEST(WebhooksView, AProblemFromAnotherPageStaysUntilASheetATestOrADeletion) {
    enum class Clears { sheet, test, deletion };
    for (Clears how : {Clears::sheet, Clears::test, Clears::deletion}) {
        Screen s(true, Reply::ok(QJsonArray{hook("a", "", "https://a.example")}));
        s.loaded();
        // A fallback and not a single reply, because the number of reloads differs between the
        // three ways.
        s.h.fake.fallback("secrets_webhooks", Reply::ok(QJsonArray{hook("a", "", "https://a.example")}));
        // Another page's failure, then this page's quiet and loud loads.
        s.h.fake.reply("secrets_tokens", Reply::fail("can't reach the server right now; try again when online"));
        tb::testing::waitFor(s.dev.loadTokens());
        ASSERT_TRUE(s.dev.hasProblem());
        s.item("view")->setVisible(false);
        s.item("view")->setVisible(true);
        // Two list calls, the first showing and this one, and no request still open. Only then has
        // the load had its chance to clear the problem.
        ASSERT_TRUE(s.settle([&] { return s.h.sent("secrets_webhooks") == 2 && s.h.fake.quiet(); }));
        QTest::qWait(30);
        EXPECT_TRUE(s.dev.hasProblem()) << "a load clears nothing";
        EXPECT_TRUE(s.visible("problemSection"));
        // Opening the sheet is enough; nothing needs to be sent.
        if (how == Clears::sheet) s.openSheet();
        if (how == Clears::test) {
            s.h.fake.reply("secrets_webhook_test", Reply::ok(QJsonObject{{"ok", true}}));
            s.page()->sendTest("a");
        }
        if (how == Clears::deletion) {
            s.h.fake.reply("secrets_webhook_delete", Reply::ok());
            // The question has to come first, as confirmDelete takes no id and acts on the webhook
            // that askDelete has noted. The dialog's own buttons are left out here.
            s.page()->askDelete("a");
            s.page()->confirmDelete();
        }
        ASSERT_TRUE(s.settle([&] { return !s.dev.hasProblem(); })) << int(how);
        s.scene->settle();
        EXPECT_FALSE(s.visible("problemSection"));
    }
}

}  // namespace webhooks_view_test
