// The approval sheet offscreen on the fake core, driven by clicks and keys
// on its named items: the number check with a refused confirmation, a
// wrong number, a failed approval, the Allowed page with and without an
// end, the keys sent in plain text order, Allow pressed twice, Escape and
// Return; with pictures.
#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "appearance.hpp"
#include "kit_scene.hpp"
#include "screenshot.hpp"
#include "settings_window.hpp"
#include "sheet_fixtures.hpp"
#include "task_wait.hpp"
#include "checked.hpp"
#include "qt_children.hpp"

using tb::testing::element_at;
using tb::testing::child_named;

namespace cloud_agent_sheet_view_test {

using tb::app::CloudAgentSheetModel;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using tb::testing::sentParams;
using tb::testing::sheet_request;
using Reply = FakeCore::Reply;
using Stage = CloudAgentSheetModel::Stage;

namespace {

// The form can be taller than this window, which is why click() scrolls first.
const QSize window_size(640, 720);

// Runs the real sheet in a window, tied to the agents in a loop: setPresenting() supplies the
// request and opens the sheet, and its finished signal calls closePresenting(), which takes the
// request away again. The tests set up the fake core's replies, act on items by name, and wait
// with settle() for the page's state, since the answers arrive later.
struct Screen : tb::testing::SheetDesk {
    Screen() {
        standardVaults();
        show("CloudAgentSheet { model: appModel; agents: cloudAgents; request: cloudAgents.presenting; "
             "onFinished: cloudAgents.closePresenting() }",
             window_size);
    }
    // The scene goes first, so the sheet's bindings are gone before the base destroys the model
    // and agents they read.
    ~Screen() { scene.reset(); }
    QObject* sheet() const { return scene->window->findChild<QObject*>("cloudAgentSheet"); }
    // Gives null while the sheet has no page, so open() waits for it as well as for the opened
    // flag.
    CloudAgentSheetModel* page() const { return sheet()->property("page").value<CloudAgentSheetModel*>(); }
    bool opened() const { return sheet()->property("opened").toBool(); }
    // A failed ASSERT leaves only this function, not the test that called it. The same holds for
    // click().
    void open(const tb::app::CloudAgentRequest& r) {
        agents.setPresenting(r);
        ASSERT_TRUE(Harness::settle([&] { return opened() && page(); }));
        scene->settle();
    }
    QQuickItem* item(const QString& name) const { return scene->find(name); }
    QString text(const QString& name) const { return item(name)->property("text").toString(); }
    bool shows(const QString& name) const { return scene->shows(name); }
    void click(const QString& name) {
        QQuickItem* target = item(name);
        ASSERT_TRUE(target) << name.toStdString();
        reveal(target);
        scene->click(target);
        // Runs the event loop briefly, so that what the click set off can take effect before the
        // next step.
        QTest::qWait(20);
    }
    // Scrolls the form until the item is in the window.
    void reveal(QQuickItem* target) {
        // Looks for the nearest scrolling ancestor. An item outside any has none, and the loop
        // ends without moving anything.
        for (QQuickItem* at = target->parentItem(); at; at = at->parentItem()) {
            if (!at->inherits("QQuickFlickable")) continue;
            // The item's top measured from the top of the visible part, so it is negative when the
            // item is scrolled off above.
            const qreal y = target->mapToItem(at, QPointF(0, 0)).y();
            if (y >= 0 && y + target->height() <= at->height()) return;
            // Brings the item's top to the middle of the view. In a view 600 high at contentY 0,
            // an item at 900 gives 0 + 900 - 300 = 600 and then sits at 300. The lower bound of 0
            // keeps an item near the top from pulling the form past its start.
            at->setProperty("contentY", std::max(0.0, at->property("contentY").toReal() + y - at->height() / 2));
            scene->settle();
            return;
        }
    }
    // The click gives the field focus, and the keys then add to what it already holds. Only
    // Latin-1 characters can be typed this way, because toLatin1() turns others into 0.
    void type(const QString& field, const QString& typed) {
        click(field);
        for (QChar c : typed) QTest::keyClick(scene->window, c.toLatin1());
        QTest::qWait(20);
    }
    void key(Qt::Key k) {
        QTest::keyClick(scene->window, k);
        QTest::qWait(20);
    }
    bool enabled(const QString& name) const { return item(name)->isEnabled(); }
};

// Without a time the field is left out altogether instead of being sent as null.
QJsonObject approved(std::optional<QString> until) {
    QJsonObject o{{"ok", true}};
    if (until) o.insert("expires_at", *until);
    return o;
}

}  // namespace

TEST(CloudAgentSheetFlow, ARightNumberThenARefusedConfirmationAsksOnlyTheOwnerAgain) {
    Screen s;
    s.open(sheet_request("r1", true));
    EXPECT_FALSE(s.enabled("allowButton"));
    s.type("numberField", "04291");
    EXPECT_FALSE(s.enabled("allowButton")) << "five digits";
    // The field holds "04291". The "x" is dropped, the 3 becomes the sixth digit and the 7 is one
    // too many.
    s.type("numberField", "x37");
    EXPECT_EQ(s.text("numberField"), "042913");
    ASSERT_TRUE(s.enabled("allowButton"));
    s.h.fake.reply("agent_request_check_number", Reply::ok(QJsonObject{{"ok", true}}));
    // The number check succeeds and the owner then refuses, so the flow stops between the two and
    // no approval reply is needed yet.
    s.h.presence.answer = false;
    s.click("allowButton");
    // Being asked is not the end of it: the page is still busy until the refusal has been handled,
    // so both are waited for.
    ASSERT_TRUE(Harness::settle([&] { return s.h.presence.reasons.size() == 1 && !s.page()->busy(); }));
    EXPECT_EQ(s.h.presence.reasons[0], "allow Claude Code to use keys from Personal");
    // A number that matched is remembered, and the field gives way to a note.
    EXPECT_TRUE(s.shows("numberMatches"));
    EXPECT_FALSE(s.shows("numberField"));
    EXPECT_EQ(s.page()->stage(), Stage::Asking);
    EXPECT_EQ(s.page()->problemText(), "") << "a refusal says nothing";
    EXPECT_EQ(s.h.sent("agent_request_approve"), 0);

    // The next Allow goes straight to the confirmation.
    s.h.presence.answer = true;
    s.h.fake.reply("agent_request_approve", Reply::ok(approved("2023-11-15T06:13:20Z")));
    s.click("allowButton");
    ASSERT_TRUE(Harness::settle([&] { return s.page()->stage() == Stage::Done; }));
    // Still one check after two presses of Allow, so the second did not send the number again.
    EXPECT_EQ(s.h.sent("agent_request_check_number"), 1);
    EXPECT_EQ(sentParams(s.h.fake, "agent_request_check_number"),
              (QList<QJsonValue>{QJsonObject{{"id", "r1"}, {"number", "042913"}}}));
    // Null for the keys stands for the whole vault, as opposed to a list of names. The 8 hours are
    // what the page starts with, since nothing here changes them.
    EXPECT_EQ(sentParams(s.h.fake, "agent_request_approve"),
              (QList<QJsonValue>{QJsonObject{{"id", "r1"}, {"vault", "p"}, {"keys", QJsonValue::Null}, {"hours", 8}}}));
    EXPECT_EQ(s.text("resultTitle"), "Allowed");
    // The expected time is built with the page's own when(), so the test holds in whatever zone
    // and on whatever day it runs.
    EXPECT_EQ(s.text("resultText"),
              QString::fromUtf8("Claude Code can use keys from “Personal” until ") + s.page()->when(
                  QDateTime::fromString("2023-11-15T06:13:20Z", Qt::ISODate)) + ".");
    s.shoot("allowed");
    // Return closes the last page, and the presenter lets go.
    s.key(Qt::Key_Return);
    ASSERT_TRUE(Harness::settle([&] { return !s.opened(); }));
    EXPECT_FALSE(s.agents.presenting());
}

TEST(CloudAgentSheetFlow, AWrongNumberTurnsTheRequestDown) {
    Screen s;
    s.open(sheet_request("r1", true));
    s.type("numberField", "170000");
    // A wrong number is a successful reply whose "ok" is false, not a failed call. It ends the
    // request instead of showing a problem to try again.
    s.h.fake.reply("agent_request_check_number", Reply::ok(QJsonObject{{"ok", false}}));
    // Return in the number field does the same as pressing Allow.
    s.key(Qt::Key_Return);
    ASSERT_TRUE(Harness::settle([&] { return s.page()->stage() == Stage::WrongNumber; }));
    EXPECT_EQ(s.text("resultTitle"), "Request Turned Down");
    EXPECT_TRUE(s.h.presence.reasons.isEmpty());
    EXPECT_EQ(s.h.sent("agent_request_approve"), 0);
    s.shoot("turned_down");
    s.click("turnedDownClose");
    ASSERT_TRUE(Harness::settle([&] { return !s.opened(); }));
    EXPECT_FALSE(s.agents.presenting());
}

TEST(CloudAgentSheetFlow, AFailedApprovalKeepsEveryChoice) {
    Screen s;
    s.open(sheet_request("r1", false));
    s.page()->setVaultID("live");
    s.scene->settle();
    // The guard shows because "Live" makes this a production vault. Allow stays off until the name
    // is typed.
    ASSERT_TRUE(s.shows("productionGuard"));
    EXPECT_EQ(child_named<QQuickItem*>(s.item("productionGuard"), "heading")->property("text").toString(),
              QString::fromUtf8("Type “Live Payments” to continue"));
    s.type("vaultNameField", "Live Payments");
    s.click("segment2");  // 24 hours
    // The page goes by the error code and shows its own sentence for it, not the message sent
    // along.
    s.h.fake.reply("agent_request_approve", Reply::fail("not pending", "not_pending"));
    s.click("allowButton");
    ASSERT_TRUE(Harness::settle([&] { return !s.page()->problemText().isEmpty() && !s.page()->busy(); }));
    EXPECT_EQ(s.text("problem"), "This request is no longer waiting. Ask the agent to send a new one.");
    EXPECT_TRUE(s.shows("problem"));
    EXPECT_EQ(s.page()->stage(), Stage::Asking);
    EXPECT_EQ(s.page()->vaultID(), "live");
    EXPECT_EQ(s.page()->typedName(), "Live Payments");
    EXPECT_EQ(s.page()->hours(), 24);
    // The form is still complete after the failure, so the owner can press Allow again without
    // filling in anything.
    EXPECT_TRUE(s.enabled("allowButton"));
}

TEST(CloudAgentSheetFlow, AnApprovalWithoutAnEndSaysNoUntil) {
    Screen s;
    s.open(sheet_request());
    // The reply has no "expires_at", so the sentence has to end after the vault's name.
    s.h.fake.reply("agent_request_approve", Reply::ok(QJsonObject{{"ok", true}}));
    s.click("allowButton");
    ASSERT_TRUE(Harness::settle([&] { return s.page()->stage() == Stage::Done; }));
    EXPECT_EQ(s.text("resultText"), QString::fromUtf8("Claude Code can use keys from “Personal”."));
}

TEST(CloudAgentSheetFlow, ChosenKeysGoOutByCodePointAndASecondAllowSendsNothing) {
    Screen s;
    tb::testing::fill(*s.h.model, {tb::testing::sheet_vault("p", "Personal", true, 4)},
                      {tb::testing::sheet_item("1", "b", "p"), tb::testing::sheet_item("2", "B", "p"),
                       tb::testing::sheet_item("3", "a", "p"), tb::testing::sheet_item("4", "c", "p")});
    s.open(sheet_request());
    s.click("segment1");
    // The rows appear only once choosing keys is switched on, so they can't be clicked straight
    // away.
    ASSERT_TRUE(Harness::settle([&] { return s.shows("keyRow_b"); }));
    for (const char* k : {"keyRow_b", "keyRow_B", "keyRow_a"}) s.click(k);
    EXPECT_EQ(s.page()->keysFooter(), "Chosen: 3 of 4");
    s.shoot("choose_keys");
    // Held back so that the page stays busy while the further presses below are tried.
    s.h.fake.reply("agent_request_approve", Reply::ok(approved(std::nullopt)).hold());
    s.click("allowButton");
    ASSERT_TRUE(s.h.fake.waitHeld(1));
    EXPECT_TRUE(s.page()->busy());
    EXPECT_FALSE(s.enabled("denyButton"));
    EXPECT_FALSE(s.enabled("closeButton"));
    // A click, Return and Escape all arrive during the wait. The first two must not approve twice,
    // and Escape must not deny what is already being approved.
    s.click("allowButton");
    s.key(Qt::Key_Return);
    s.key(Qt::Key_Escape);
    EXPECT_TRUE(s.opened()) << "busy: no key closes it";
    s.h.fake.release();
    ASSERT_TRUE(Harness::settle([&] { return s.page()->stage() == Stage::Done; }));
    // Counted only after the page is done, when a second request would have gone out too.
    EXPECT_EQ(s.h.sent("agent_request_approve"), 1);
    EXPECT_EQ(s.h.sent("agent_request_deny"), 0);
    // The keys were clicked as b, B, a but go out by code point: B is 66, a is 97 and b is 98.
    EXPECT_EQ(element_at(sentParams(s.h.fake, "agent_request_approve"), 0).toObject().value("keys"), (QJsonArray{"B", "a", "b"}));
}

TEST(CloudAgentSheetFlow, EscapeDeniesAndAFailedDenialStays) {
    Screen s;
    s.open(sheet_request());
    // Escape takes the same way as the Deny button. When the denial fails the sheet must stay, or
    // the request would vanish from view unanswered.
    s.h.fake.reply("agent_request_deny", Reply::fail("offline"));
    s.key(Qt::Key_Escape);
    ASSERT_TRUE(Harness::settle([&] { return !s.page()->problemText().isEmpty() && !s.page()->busy(); }));
    EXPECT_TRUE(s.opened());
    EXPECT_TRUE(s.agents.presenting());
    s.h.fake.reply("agent_request_deny", Reply::ok(QJsonObject{{"ok", true}}));
    s.click("denyButton");
    ASSERT_TRUE(Harness::settle([&] { return !s.opened(); }));
    EXPECT_FALSE(s.agents.presenting());
    // Two calls with the same id: the failed one from Escape and the one from the button.
    EXPECT_EQ(sentParams(s.h.fake, "agent_request_deny"),
              (QList<QJsonValue>{QJsonObject{{"id", "r1"}}, QJsonObject{{"id", "r1"}}}));
}

TEST(CloudAgentSheetFlow, PicturesOfTheAskingPage) {
    Screen s;
    s.open(sheet_request("r1", true, QString("Staging")));
    EXPECT_EQ(s.text("sheetTitle"), "Claude Code (cloud) wants to use your keys");
    s.shoot("asking_missed_hint");
    s.agents.closePresenting();
    // The sheet has to be closed before the next open(), which would otherwise find the old page
    // still open and go on at once.
    ASSERT_TRUE(Harness::settle([&] { return !s.opened(); }));

    s.open(sheet_request("r2", true, QString("live")));
    s.type("numberField", "042913");
    s.click("segment1");
    ASSERT_TRUE(Harness::settle([&] { return s.shows("keyRow_db_url"); }));
    s.click("keyRow_db_url");
    s.click("keyRow_STRIPE_KEY");
    EXPECT_EQ(s.page()->keysFooter(), "Chosen: 2 of 3");
    // Half of the vault's name, so the picture shows the guard while it is not yet satisfied.
    s.type("vaultNameField", "Live");
    // Typing the name left the focus in that field, so it is put back on the number for the
    // picture.
    s.item("numberField")->forceActiveFocus();
    QQuickItem* flick = nullptr;
    // Climbs from the summary to the form's scrolling area, which the two pictures move by hand.
    for (QQuickItem* at = s.item("summary"); at && !flick; at = at->parentItem())
        if (at->inherits("QQuickFlickable")) flick = at;
    ASSERT_TRUE(flick);
    flick->setProperty("contentY", 0);
    s.shoot("asking_top");
    // The lowest position is the content's height less the view's: 900 of content in a view of 600
    // gives 300.
    flick->setProperty("contentY", flick->property("contentHeight").toReal() - flick->height());
    s.shoot("asking_bottom");
}

}  // namespace cloud_agent_sheet_view_test
