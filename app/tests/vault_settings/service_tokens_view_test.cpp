// The service tokens page, its creation sheet and the one-time secret
// sheet, offscreen on the fake core and the shared manual clock: what shows
// before and after the first load, the status lines, who may create and
// revoke, the creation with its 0.4 s hand-off, failures in place, how the
// secret sheet closes, and that the secret is never logged, kept or
// written; with pictures.
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QMetaProperty>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "appearance.hpp"
#include "brand_color.hpp"
#include "dates.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "service_tokens_page.hpp"
#include "settings_window.hpp"
#include "task_wait.hpp"
#include "tokens_scene.hpp"
#include "vault_developer.hpp"
#include "checked.hpp"
#include "qt_children.hpp"

using tb::testing::child_named;
using tb::testing::element_at;

namespace service_tokens_view_test {

using tb::app::Appearance;
using tb::app::ServiceTokensPage;
using tb::app::VaultDeveloper;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using Reply = FakeCore::Reply;
using namespace std::chrono_literals;

namespace {

// The scenes built without TokensScene use the same size, so their pictures match the page's.
const QSize window_size = tb::testing::TokensScene::size;
const QString vault = "v-1";
// The prefix and 70 letters make 75 characters, the length the real core's tokens have. The prefix
// is also what the search for leaks looks for, so it must not change on one side only.
const QString secret = "tbst_" + QString(70, QLatin1Char('k'));

// One entry of a secrets_tokens reply. Null stands for never used and for no expiry. The times
// used are noon UTC, where the local date is the same in zones from UTC-12 to UTC+11; the dates
// expected in the status lines rest on that.
QJsonObject token(const QString& id, const QString& name, const QJsonValue& lastUsed = QJsonValue::Null,
                  const QJsonValue& expires = QJsonValue::Null, const QString& created = "2026-01-01T12:00:00Z") {
    return {{"id", id}, {"name", name}, {"created_at", created}, {"last_used_at", lastUsed}, {"expires_at", expires}};
}

// Every message Qt or QML writes while one lives.
struct Messages {
    // The message handler is a plain function pointer, so its lambda can't capture an object. The
    // list is therefore static, and shared by whichever Messages is alive.
    static QStringList& seen() {
        static QStringList list;
        return list;
    }
    QtMessageHandler previous;
    // The handler in place before is kept for the destructor. While this one is installed messages
    // are only collected, not passed on.
    Messages() : previous(qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
          seen() << text;
      })) {
        // The list outlives each Messages, so lines left by an earlier one are dropped here.
        seen().clear();
    }
    ~Messages() { qInstallMessageHandler(previous); }
};

// The model on the fake core first, then the page over it.
struct OnFakeCore {
    // Declared before dev, which is built from h.model; for the same reason it is destroyed after
    // dev.
    Harness h;
    VaultDeveloper dev{vault, h.model.get()};
    // Sets the first reply before any page exists, because the page asks for its tokens as soon as
    // it is shown. With nullopt no reply is set here.
    explicit OnFakeCore(std::optional<Reply> first) {
        if (first) h.fake.reply("secrets_tokens", *first);
    }
};

// The order of the bases matters: OnFakeCore is built first, so the model, dev and the first reply
// are ready when TokensScene opens the page. On destruction the page goes first, while the model
// it uses still lives.
struct Screen : OnFakeCore, tb::testing::TokensScene {
    explicit Screen(bool canCreate = true, std::optional<Reply> first = Reply::ok(QJsonArray{}))
        : OnFakeCore(std::move(first)), TokensScene(*h.model, dev, canCreate) {}
    // Sets up both answers a creation needs: the new token with its secret, and the list the page
    // loads afterwards, which now holds it. Call it before the creation is sent.
    void goodCreation() {
        h.fake.reply("secrets_token_create", Reply::ok(QJsonObject{{"id", "t9"}, {"token", secret}}));
        h.fake.reply("secrets_tokens", Reply::ok(QJsonArray{token("t9", "deploy", QJsonValue::Null, QJsonValue::Null,
                                                                 "2026-06-01T12:00:00Z")}));
    }
};

}  // namespace

TEST(ServiceTokensView, ShowsTheEmptyTextOnlyAfterALoad) {
    // The held reply keeps the first load unfinished, so the page can be looked at while it
    // doesn't yet know whether there are tokens.
    Screen s(true, Reply::ok(QJsonArray{}).hold());
    // Waits until the request has really arrived; without this the checks might run before the
    // page had asked at all.
    ASSERT_TRUE(s.h.fake.waitHeld(1));
    s.scene->settle();
    EXPECT_EQ(s.label("pageTitle"), "Service Tokens");
    EXPECT_TRUE(s.visible("newToken"));
    EXPECT_EQ(s.label("newToken"), "New Service Token…");
    EXPECT_FALSE(s.visible("noTokens"));
    EXPECT_TRUE(s.rows().isEmpty());
    EXPECT_EQ(s.label("tokenFooter"),
              "A service token lets a program or server read this vault's items, without your account. Revoke it "
              "when it is no longer needed.");
    s.h.fake.release();
    s.loaded();
    EXPECT_TRUE(s.visible("noTokens"));
    EXPECT_EQ(s.label("noTokens"), "No service tokens yet.");
    EXPECT_FALSE(s.visible("problemSection"));
    // Compares the whole list of requests, so this also shows that the first load asked once and
    // for this vault only.
    EXPECT_EQ(tb::testing::sentParams(s.h.fake, "secrets_tokens"), (QList<QJsonValue>{QJsonObject{{"vault", vault}}}));
    s.shoot("empty");
    // Each time it comes on screen again.
    s.h.fake.reply("secrets_tokens", Reply::ok(QJsonArray{token("a", "deploy")}));
    s.item("view")->setVisible(false);
    QTest::qWait(30);
    // Still 1: hiding the page must not load anything. The second request counted below can then
    // come only from showing it.
    EXPECT_EQ(s.h.sent("secrets_tokens"), 1);
    s.item("view")->setVisible(true);
    ASSERT_TRUE(s.settle([&] { return s.rows().size() == 1; }));
    EXPECT_EQ(s.h.sent("secrets_tokens"), 2);
    EXPECT_FALSE(s.visible("noTokens"));
}

TEST(ServiceTokensView, StatusLinesTellUseAndExpiry) {
    // One token for each kind of line. The first has been used and expires in the future, so both
    // parts carry a date; the second expired in 2020 and reads Expired without one; the third has
    // two nulls and gets no expiry part.
    Screen s(true, Reply::ok(QJsonArray{
        token("a", "deploy", "2026-01-05T12:00:00Z", "2027-03-01T12:00:00Z", "2026-01-03T12:00:00Z"),
        token("b", "old-ci", QJsonValue::Null, "2020-01-01T12:00:00Z", "2026-01-02T12:00:00Z"),
        token("c", "reader")}));
    s.loaded();
    const auto rows = s.rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(Screen::in(rows[0], "tokenName"), "deploy");
    EXPECT_EQ(Screen::in(rows[0], "tokenStatus"), "Last used Jan 5, 2026 · Expires Mar 1, 2027");
    EXPECT_EQ(Screen::in(rows[1], "tokenStatus"), "Never used · Expired");
    EXPECT_EQ(Screen::in(rows[2], "tokenStatus"), "Never used");
    // Taken from the palette in use instead of a fixed value, so the check holds if the shade
    // changes. Only the expired row may have it.
    const QColor red = tb::app::BrandColor::shared().red();
    EXPECT_EQ(child_named<QQuickItem*>(rows[1], "tokenStatus")->property("color").value<QColor>(), red);
    EXPECT_NE(child_named<QQuickItem*>(rows[0], "tokenStatus")->property("color").value<QColor>(), red);
    EXPECT_FALSE(s.visible("noTokens"));
    s.shoot("loaded");
}

TEST(ServiceTokensView, ExpiryFollowsTheClocksWallTime) {
    const QDateTime now = tb::testing::test_clock().wall();
    tb::app::ServiceToken t;
    // With the expiry one second ahead, the checks below walk over the border: not expired at 0 s,
    // nor at 1 s, the very moment, but expired at 2 s.
    t.expiresAt = now.addSecs(1);
    // The expected date is made with the page's own date helpers, because the local day depends on
    // the time zone the test runs in.
    EXPECT_EQ(ServiceTokensPage::statusLine(t, now), "Never used · Expires " +
                                                          tb::app::DateStyles::abbreviatedDate(
                                                              tb::app::DateStyles::localDay(now.addSecs(1))));
    EXPECT_FALSE(ServiceTokensPage::expired(t, now));
    EXPECT_FALSE(ServiceTokensPage::expired(t, now.addSecs(1))) << "the very second is not past yet";
    EXPECT_TRUE(ServiceTokensPage::expired(t, now.addSecs(2)));
}

TEST(ServiceTokensView, WithoutTheRightNeitherCreateNorRevoke) {
    // The page is denied the right while a token is present, so there is a row whose menu could
    // wrongly open.
    Screen s(false, Reply::ok(QJsonArray{token("a", "deploy")}));
    s.loaded();
    ASSERT_EQ(s.rows().size(), 1);
    EXPECT_FALSE(s.visible("newToken"));
    s.scene->click(s.rows()[0], Qt::RightButton);
    // Nothing is expected to happen, so there is no condition to wait for; a fixed time gives a
    // wrong menu the chance to appear.
    QTest::qWait(50);
    EXPECT_FALSE(child_named<QObject*>(element_at(s.rows(), 0), "tokenMenu")->property("opened").toBool());
    EXPECT_FALSE(s.page()->revoking());
}

TEST(ServiceTokensView, RevokingAsksFirstAndReloads) {
    Screen s(true, Reply::ok(QJsonArray{token("a", "deploy"), token("b", "ci")}));
    s.loaded();
    ASSERT_EQ(s.rows().size(), 2);
    // The second row is used so that a page which revoked the first one regardless would be caught
    // by the id checked below.
    s.scene->click(s.rows()[1], Qt::RightButton);
    QObject* menu = s.rows()[1]->findChild<QObject*>("tokenMenu");
    ASSERT_TRUE(menu);
    ASSERT_TRUE(s.settle([&] { return menu->property("opened").toBool(); }));
    // Each row has a menu of its own, so several items can bear this name; the visible one belongs
    // to the menu just opened.
    QQuickItem* revoke = nullptr;
    for (QQuickItem* i : Scene::all(s.scene->window->contentItem(), "revokeItem"))
        if (i->isVisible()) revoke = i;
    ASSERT_TRUE(revoke);
    EXPECT_EQ(revoke->property("text").toString(), "Revoke…");
    s.scene->click(revoke);
    ASSERT_TRUE(s.settle([&] { return s.opened("revokeDialog"); }));
    EXPECT_EQ(s.object("revokeDialog")->property("title").toString(), "Revoke “ci”?");
    EXPECT_EQ(s.label("confirmMessage"), "Programs using it can no longer read this vault.");
    EXPECT_EQ(s.label("confirmAction"), "Revoke Token");

    // Both answers are set before the confirmation is clicked: the revocation and the shorter list
    // loaded after it.
    s.h.fake.reply("secrets_token_revoke", Reply::ok());
    s.h.fake.reply("secrets_tokens", Reply::ok(QJsonArray{token("a", "deploy")}));
    s.click("confirmAction");
    ASSERT_TRUE(s.settle([&] { return s.rows().size() == 1; }));
    EXPECT_FALSE(s.page()->revoking());
    EXPECT_FALSE(s.shown("revokeDialog"));
    // The dialog shows the name ci, but the request must carry the id, b.
    EXPECT_EQ(tb::testing::sentParams(s.h.fake, "secrets_token_revoke"), (QList<QJsonValue>{QJsonObject{{"token", "b"}}}));

    // Cancel sends nothing.
    s.page()->askRevoke("a");
    ASSERT_TRUE(s.settle([&] { return s.opened("revokeDialog"); }));
    s.click("confirmCancel");
    ASSERT_TRUE(s.settle([&] { return !s.shown("revokeDialog"); }));
    EXPECT_FALSE(s.page()->revoking());
    // The one request is that of the confirmed revocation; cancelling added none.
    EXPECT_EQ(s.h.sent("secrets_token_revoke"), 1);
}

// The sheet opens with the keyboard in its name field: typing at once
// names the token, each time it opens.
TEST(ServiceTokensView, TheSheetPutsTheKeyboardInItsName) {
    Screen s;
    s.loaded();
    // The second round shows that the field is focused again and emptied: a name kept from the
    // first would read cici.
    for (int opening = 0; opening < 2; ++opening) {
        s.openSheet();
        QQuickItem* field = s.item("nameField");
        ASSERT_TRUE(field);
        // Keys go to whatever has the focus, so typing waits until the field has it. Nothing
        // clicks the field, as that would focus it and prove nothing.
        ASSERT_TRUE(s.settle([&] { return field->hasActiveFocus(); })) << "opening " << opening;
        for (QChar c : QString("ci")) QTest::keyClick(s.scene->window, c.toLatin1());
        EXPECT_EQ(s.page()->name(), "ci") << "opening " << opening;
        s.click("cancelButton");
        ASSERT_TRUE(s.settle([&] { return !s.shown("newTokenPopup"); }));
    }
}

TEST(ServiceTokensView, TheSheetSendsTheTrimmedNameAndTheLifetime) {
    Screen s;
    s.loaded();
    s.openSheet();
    EXPECT_EQ(s.label("sheetTitle"), "New Service Token");
    EXPECT_EQ(s.item("nameField")->property("placeholderText").toString(), "For example deploy or ci");
    EXPECT_EQ(s.item("expiresBox")->property("displayText").toString(), "Never");
    QStringList choices;
    for (const QVariant& c : s.page()->lifetimes()) choices << c.toMap().value("name").toString();
    EXPECT_EQ(choices, QStringList({"Never", "After 30 days", "After 90 days", "After a year"}));
    // An empty name can't be sent, and the three blanks typed next must not change that.
    EXPECT_FALSE(s.item("createButton")->isEnabled());
    s.type("   ");
    EXPECT_FALSE(s.item("createButton")->isEnabled()) << "blanks are no name";
    s.shoot("new_token_sheet_blank");

    // These fallbacks answer all three creations below and the loads around them. The reply has no
    // token, so the sheet stays open and can be sent again with another lifetime.
    s.h.fake.fallback("secrets_token_create", Reply::ok(QJsonObject{}));
    s.h.fake.fallback("secrets_tokens", Reply::ok(QJsonArray{}));
    QSignalSpy busy(s.page(), &ServiceTokensPage::busyChanged);
    // Empties the field of the blanks typed before, because type() adds to what is there.
    s.page()->setName(QString());
    s.type(" deploy ");
    ASSERT_TRUE(s.item("createButton")->isEnabled());
    s.click("createButton");
    ASSERT_TRUE(s.settle([&] { return s.h.sent("secrets_token_create") == 1 && !s.page()->busy(); }));
    // Two changes for one creation: busy when it is sent, idle when it is answered. The picks and
    // clicks that follow are not counted here.
    EXPECT_EQ(busy.count(), 2);
    // The number is the position in the list of choices: 3 is After a year, and 1, picked later,
    // is After 30 days.
    s.pick(3);
    EXPECT_EQ(s.item("expiresBox")->property("displayText").toString(), "After a year");
    s.click("createButton");
    ASSERT_TRUE(s.settle([&] { return s.h.sent("secrets_token_create") == 2 && !s.page()->busy(); }));
    s.pick(1);
    s.click("createButton");
    ASSERT_TRUE(s.settle([&] { return s.h.sent("secrets_token_create") == 3 && !s.page()->busy(); }));
    // Never sends no expires_days at all, instead of a zero or null; a year sends 365 and 30 days
    // sends 30. The name was typed with blanks around it and goes out without them.
    EXPECT_EQ(tb::testing::sentParams(s.h.fake, "secrets_token_create"),
              QList<QJsonValue>({QJsonObject{{"vault", vault}, {"name", "deploy"}},
                                 QJsonObject{{"vault", vault}, {"name", "deploy"}, {"expires_days", 365}},
                                 QJsonObject{{"vault", vault}, {"name", "deploy"}, {"expires_days", 30}}}));
    // A reply without a token keeps the sheet and opens nothing.
    tb::testing::test_clock().advance(1s);
    // A second is well past the 0.4 s hand-off, so a secret sheet wrongly scheduled would have
    // opened by now.
    QTest::qWait(50);
    EXPECT_TRUE(s.opened("newTokenPopup"));
    EXPECT_FALSE(s.opened("secretSheet"));
    EXPECT_FALSE(s.page()->hasShown());

    // Opened again, the sheet starts anew.
    s.click("cancelButton");
    ASSERT_TRUE(s.settle([&] { return !s.shown("newTokenPopup"); }));
    s.openSheet();
    EXPECT_EQ(s.item("nameField")->property("text").toString(), "");
    EXPECT_EQ(s.item("expiresBox")->property("displayText").toString(), "Never");
}

TEST(ServiceTokensView, AGoodCreationHandsOverToTheSecretSheet) {
    Screen s;
    s.loaded();
    s.goodCreation();
    s.openSheet();
    s.type("deploy");
    s.click("createButton");
    ASSERT_TRUE(s.settle([&] { return !s.shown("newTokenPopup"); }));
    // The pause begins only after the first sheet has closed. Waiting for a sleeper on the clock
    // makes sure it has begun, since time moved earlier wouldn't count towards it.
    ASSERT_TRUE(s.settle([&] { return tb::testing::test_clock().sleepers() > 0; }));
    EXPECT_FALSE(s.page()->creating());
    // Stops 1 ms short of the pause, at 399 of 400 ms; the last millisecond, added below, must be
    // what opens the sheet.
    tb::testing::test_clock().advance(ServiceTokensPage::hand_off - 1ms);
    QTest::qWait(30);
    EXPECT_FALSE(s.opened("secretSheet")) << "not before 0.4 s";
    tb::testing::test_clock().advance(1ms);
    ASSERT_TRUE(s.settle([&] { return s.opened("secretSheet"); }));
    // The list was loaded again during the hand-off, so the new token is on the page behind its
    // secret.
    ASSERT_EQ(s.rows().size(), 1);
    EXPECT_EQ(Screen::in(s.rows()[0], "tokenName"), "deploy");
    EXPECT_EQ(s.label("secretTitle"), "Service Token Created");
    EXPECT_EQ(s.label("secretNote"),
              "Copy it now and keep it with the program that uses it: Tambrel won't show it again.");
    EXPECT_EQ(s.label("secretText"), secret);
    // The extra paragraph belongs to the webhook variant and stays hidden when no text is given
    // for it.
    EXPECT_FALSE(s.visible("secretExtra"));
    // The sheet is 460 wide; less 44 and 24, the secret has 392 left and must fill it.
    EXPECT_EQ(s.item("secretText")->property("width").toReal(), 460 - 44 - 24);
    s.shoot("secret_sheet");
    s.click("secretCopy");
    s.shoot("secret_sheet_copied");
}

TEST(ServiceTokensView, AFailureShowsInTheSheetAndOnThePageUntilTheSheetOpensAgain) {
    Screen s;
    s.loaded();
    // The core's own wording must not reach the user: the page shows the vault text for it,
    // checked below.
    s.h.fake.reply("secrets_token_create", Reply::fail("at most 50 active tokens per vault"));
    s.openSheet();
    s.type("ci");
    s.click("createButton");
    // Waits for idle as well as for the problem, because the button is expected to be enabled
    // again.
    ASSERT_TRUE(s.settle([&] { return s.dev.hasProblem() && !s.page()->busy(); }));
    s.scene->settle();
    EXPECT_TRUE(s.opened("newTokenPopup"));
    const QString limit = "This vault has reached its limit.";
    // Two items are named problemText, one in the sheet and one on the page, so each is looked up
    // inside its own section.
    EXPECT_EQ(s.item("sheetProblem", "problemText")->property("text").toString(), limit);
    EXPECT_TRUE(s.visible("sheetProblem"));
    EXPECT_EQ(s.item("problemSection", "problemText")->property("text").toString(), limit);
    EXPECT_TRUE(s.item("createButton")->isEnabled()) << "it can be tried again";
    s.shoot("new_token_sheet_problem");
    s.click("cancelButton");
    ASSERT_TRUE(s.settle([&] { return !s.shown("newTokenPopup"); }));
    // Cancelling closes the sheet but doesn't clear the problem, which goes only when the sheet is
    // opened again.
    EXPECT_TRUE(s.visible("problemSection"));
    s.shoot("problem");
    s.openSheet();
    EXPECT_FALSE(s.dev.hasProblem());
    EXPECT_FALSE(s.visible("sheetProblem"));
    EXPECT_FALSE(s.visible("problemSection"));
}

TEST(ServiceTokensView, AFailedLoadShowsTheProblemAndNoEmptyText) {
    // The very first load fails here, so the page has never learnt whether there are tokens.
    Screen s(true, Reply::fail("can't reach the server right now; try again when online"));
    ASSERT_TRUE(s.settle([&] { return s.dev.hasProblem(); }));
    s.scene->settle();
    // A failed load is not an empty list; saying there are no tokens would be a false statement
    // about the vault.
    EXPECT_FALSE(s.visible("noTokens"));
    EXPECT_TRUE(s.visible("problemSection"));
    EXPECT_EQ(s.item("problemSection", "problemText")->property("text").toString(),
              "Couldn't reach Tambrel. Check your internet connection and try again.");
}

TEST(ServiceTokensView, TheSecretSheetClosesOnlyByDoneUntilCopied) {
    // One way of closing the sheet, tried with or without pressing Copy first.
    struct Case {
        const char* how;
        bool copyFirst;
    };
    // Done and Return close the sheet even if nothing was copied. Escape and a press outside
    // appear only with copyFirst, as they are refused before it. Done comes again last, to show
    // that copying doesn't take it away.
    const Case cases[] = {{"done", false}, {"return", false}, {"escape", true}, {"outside", true}, {"done", true}};
    for (const auto& c : cases) {
        // A new page for each case, so neither the clipboard nor the copied state carries over.
        Screen s;
        s.loaded();
        s.goodCreation();
        s.create("deploy");
        QObject* sheet = s.object("secretSheet");
        EXPECT_TRUE(sheet->property("guarding").toBool()) << c.how;
        EXPECT_EQ(s.label("secretCopy"), "Copy");
        EXPECT_EQ(QQmlProperty::read(s.item("secretCopy"), "icon.name").toString(), "doc.on.doc");
        // Before Copy, Escape and a press outside do nothing.
        QTest::keyClick(s.scene->window, Qt::Key_Escape);
        // The point lies near the window's corner, outside the sheet.
        QTest::mouseClick(s.scene->window, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTest::qWait(50);
        ASSERT_TRUE(s.opened("secretSheet")) << c.how;
        EXPECT_TRUE(s.page()->hasShown());
        // Copying ends the guarding, which is what lets Escape and a press outside work further
        // down.
        if (c.copyFirst) {
            s.click("secretCopy");
            EXPECT_EQ(s.h.layer.text(), secret);
            EXPECT_TRUE(s.h.layer.secretHint());
            EXPECT_EQ(s.label("secretCopy"), "Copied");
            EXPECT_EQ(QQmlProperty::read(s.item("secretCopy"), "icon.name").toString(), "checkmark");
            EXPECT_FALSE(sheet->property("guarding").toBool());
            // Again copies again.
            s.h.layer.foreignCopy("other");
            s.click("secretCopy");
            EXPECT_EQ(s.h.layer.text(), secret);
            EXPECT_EQ(s.label("secretCopy"), "Copied");
        }
        // Made a QString so that the comparisons below are of text; with const char* they would
        // compare pointers.
        const QString how = c.how;
        if (how == "done") s.click("secretDone");
        if (how == "return") QTest::keyClick(s.scene->window, Qt::Key_Return);
        if (how == "escape") QTest::keyClick(s.scene->window, Qt::Key_Escape);
        if (how == "outside") QTest::mouseClick(s.scene->window, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        ASSERT_TRUE(s.settle([&] { return !s.shown("secretSheet"); })) << c.how;
        EXPECT_FALSE(s.page()->hasShown()) << c.how;
        // The sheet object lives on after closing, so its text has to be emptied and not merely
        // hidden.
        EXPECT_EQ(s.label("secretText"), "") << c.how;
        EXPECT_FALSE(sheet->property("guarding").toBool()) << c.how;
        // Closing must not copy on its own: without Copy the clipboard is as empty as at the
        // start.
        if (!c.copyFirst) EXPECT_EQ(s.h.layer.text(), "") << c.how;
    }
}

TEST(ServiceTokensView, TheSecretIsNeverLoggedKeptOrWritten) {
    // Declared outside the inner block, so that it also catches what is written while the page is
    // being destroyed.
    Messages messages;
    {
        Screen s;
        s.loaded();
        s.goodCreation();
        s.create("deploy");
        s.click("secretCopy");
        s.click("secretDone");
        ASSERT_TRUE(s.settle([&] { return !s.shown("secretSheet"); }));
        s.scene->settle();

        // No property of any object of the page holds it any more.
        QObjectList objects{s.scene->window};
        for (QObject* o : s.scene->window->findChildren<QObject*>()) objects << o;
        // A std::function, because the lambda has to call itself by name.
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
            objects << i;
            for (QQuickItem* child : i->childItems()) walk(child);
        };
        walk(s.scene->window->contentItem());
        int read = 0;
        for (QObject* o : objects) {
            const QMetaObject* meta = o->metaObject();
            for (int p = 0; p < meta->propertyCount(); ++p) {
                const QMetaProperty property = meta->property(p);
                const int type = property.metaType().id();
                // QML var properties arrive as QVariant and may hold a string, so they are read
                // too; other types are passed over.
                if (type != QMetaType::QString && type != QMetaType::QVariant) continue;
                const QVariant value = property.read(o);
                ++read;
                if (value.metaType().id() != QMetaType::QString) continue;
                // Looks for the prefix instead of the whole secret, so a shortened copy is found
                // as well.
                EXPECT_FALSE(value.toString().contains(QStringLiteral("tbst_")))
                    << meta->className() << "." << property.name();
            }
        }
        // Without this the test would pass even if the walk had found no objects and read nothing.
        EXPECT_GT(read, 100);
        // A text item can keep earlier contents in its undo history, which no property read above
        // would show.
        EXPECT_FALSE(s.item("secretText")->property("canUndo").toBool()) << "no undo brings it back";

        // Nothing the front end wrote holds it.
        QDirIterator files(QString::fromStdString(s.h.dir.path().string()), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile f(files.next());
            // A file that can't be read fails the test instead of being skipped, since nothing
            // could be said about its contents.
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
            EXPECT_FALSE(f.readAll().contains(secret.toUtf8())) << f.fileName().toStdString();
        }
    }
    // Runs after the page has gone, so messages from its destruction are among the lines checked.
    for (const QString& line : Messages::seen()) EXPECT_FALSE(line.contains(QStringLiteral("tbst_"))) << line.toStdString();
}

TEST(ServiceTokensView, ASheetBeneathBoundToGuardingKeepsOpenOnEscape) {
    // The lower dialog's closePolicy is bound to the sheet's guarding: while the secret is
    // uncopied it is NoAutoClose, and afterwards CloseOnEscape. The binding is written in this
    // scene, as any dialog placed beneath the sheet would need it.
    Scene scene("Dialog { id: beneath; objectName: \"beneath\"; width: 500; height: 400; modal: true; "
                "focus: true; visible: true\n"
                "  closePolicy: secret.guarding ? Dialog.NoAutoClose : Dialog.CloseOnEscape }\n"
                "SecretOnceSheet { id: secret; objectName: \"secretSheet\"; title: \"Service Token Created\"; "
                "secret: \"tbst_x\" }\n"
                "Component.onCompleted: secret.open()",
                window_size);
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    QObject* beneath = scene.window->findChild<QObject*>("beneath");
    QObject* sheet = scene.window->findChild<QObject*>("secretSheet");
    ASSERT_TRUE(beneath && sheet);
    ASSERT_TRUE(tb::testing::until([&] { return sheet->property("opened").toBool(); }));
    EXPECT_TRUE(sheet->property("guarding").toBool());
    // One Escape while guarded must close neither: the sheet refuses it, and the dialog beneath
    // must not take it instead.
    QTest::keyClick(scene.window, Qt::Key_Escape);
    QTest::qWait(50);
    EXPECT_TRUE(sheet->property("visible").toBool());
    EXPECT_TRUE(beneath->property("visible").toBool());
    // Copy ends the guarding, and with it the binding gives Escape back to the dialog beneath.
    scene.click(tb::testing::find_item(*scene.window, "secretCopy"));
    EXPECT_FALSE(sheet->property("guarding").toBool());
    scene.click(tb::testing::find_item(*scene.window, "secretDone"));
    ASSERT_TRUE(tb::testing::until([&] { return !sheet->property("visible").toBool(); }));
    EXPECT_FALSE(sheet->property("guarding").toBool()) << "closed, it guards nothing";
    // With the sheet gone the same key now closes the lower dialog, which shows that it was only
    // held open for the time of the guarding.
    QTest::keyClick(scene.window, Qt::Key_Escape);
    EXPECT_TRUE(tb::testing::until([&] { return !beneath->property("visible").toBool(); }));
}

TEST(ServiceTokensView, TheWebhookVariantShowsNoteSecretAndExtra) {
    // Built directly from the sheet's properties, with no page or core, as only the layout is of
    // interest. The secret is whsec_ and 60 letters, 66 characters, longer than the 54 of the
    // service's own.
    Scene scene("SecretOnceSheet { objectName: \"secretSheet\"; visible: true; title: \"Webhook Added\"; "
                "note: \"This is its signing secret. Copy it now: Tambrel won't show it again.\"; "
                "secret: \"whsec_" + QByteArray(60, 'w') + "\"; "
                "extra: \"Each delivery carries a tambrel-signature header made with this secret. Check it on your "
                "server to know the request came from Tambrel.\" }",
                window_size);
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    scene.settle();
    auto* window = scene.window;
    // Collected in the order of the loop, so the comparison below shows only that all three are
    // visible; the placing is checked separately by position.
    QStringList blocks;
    for (const char* name : {"secretNote", "secretText", "secretExtra"}) {
        QQuickItem* i = tb::testing::find_item(*window, name);
        ASSERT_TRUE(i) << name;
        if (i->isVisible()) blocks << name;
    }
    EXPECT_EQ(blocks, QStringList({"secretNote", "secretText", "secretExtra"}));
    QQuickItem* extra = tb::testing::find_item(*window, "secretExtra");
    QQuickItem* text = tb::testing::find_item(*window, "secretText");
    // Scene coordinates are compared because y() is relative to each item's parent, and the two
    // may have different ones.
    EXPECT_GT(extra->mapToScene({0, 0}).y(), text->mapToScene({0, 0}).y());
    EXPECT_EQ(child_named<QObject*>(window, "secretSheet")->property("width").toReal(), 460);
    for (bool dark : {false, true}) {
        Appearance::shared().force(dark);
        scene.settle();
        EXPECT_EQ(tb::testing::shoot(*window, "service_tokens", dark ? "webhook_secret_dark" : "webhook_secret_light",
                                     window_size),
                  "");
    }
    // The appearance is shared by the whole process, so the forced one is lifted here or later
    // cases would run in dark.
    Appearance::shared().force(std::nullopt);
}

}  // namespace service_tokens_view_test
