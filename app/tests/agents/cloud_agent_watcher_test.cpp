// The watcher over the browser offscreen on the fake core and the shared
// manual clock: the banner's texts for one and two waiting requests, an
// expired one left out and the card gone at the next tick, no card while
// a sheet is up, Review, a clicked notification's request still waiting
// or gone, and the review sheet of the settings tab; with pictures.
#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "appearance.hpp"
#include "kit_scene.hpp"
#include "screenshot.hpp"
#include "sheet_fixtures.hpp"
#include "task_wait.hpp"
#include "qt_children.hpp"

using tb::testing::child_named;

namespace cloud_agent_watcher_test {

using tb::app::CloudAgentCard;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using tb::testing::sheet_request;
using tb::testing::sheet_request_json;
using tb::testing::test_clock;
using Reply = FakeCore::Reply;
using Request = tb::app::CloudAgentRequest;

namespace {

const QSize window_size(720, 600);

// The expiry is counted once, from the manual clock's now at the call: -5 gives a request that ran
// out five seconds ago, and advancing the clock later brings the others to their end.
Request named(const QString& id, const QString& client, qint64 expiresIn = 300) {
    Request r = sheet_request(id);
    r.clientName = client;
    r.expiresAt = test_clock().wall().addSecs(expiresIn);
    return r;
}

// The requests keep their order, which decides the one the banner names.
QJsonObject listed(const QList<Request>& pending) {
    QJsonArray list;
    for (const Request& r : pending) list << sheet_request_json(r);
    return {{"pending", list}, {"recent", QJsonArray{}}};
}

// qml lays the watcher, or the review, over a window; the core lists
// pending when it is asked.
struct Screen : tb::testing::SheetDesk {
    // The order matters. The click is set and the list scripted before show, because the watcher
    // loads the list as it comes on screen and must find a click that was there before it.
    explicit Screen(const QList<Request>& pending,
                    const QByteArray& qml = "CloudAgentWatcher { anchors.fill: parent; model: appModel; "
                                            "agents: cloudAgents }",
                    std::optional<QString> tapped = std::nullopt) {
        standardVaults();
        agents.setTapped(tapped);
        h.fake.fallback("agent_requests", Reply::ok(listed(pending)));
        show(qml, window_size);
    }
    // This body runs before the base's members are destroyed, so the window and its items go while
    // the objects they are bound to still exist.
    ~Screen() { scene.reset(); }
    CloudAgentCard* card() const { return scene->window->findChild<CloudAgentCard*>(); }
    QString text(const QString& name) const { return scene->find(name)->property("text").toString(); }
    bool cardShown() const { return scene->shows("cloudAgentCard"); }
    // False both for an object that does not exist yet and for a closed one, so a test can wait on
    // it for a sheet that is created late.
    bool opened(const char* name) const {
        QObject* o = scene->window->findChild<QObject*>(name);
        return o && o->property("opened").toBool();
    }
    // A failed ASSERT here leaves only this helper, not the test that called it. The short wait
    // runs the event loop so the click's handlers have their turn.
    void click(const QString& name) {
        QQuickItem* target = scene->find(name);
        ASSERT_TRUE(target) << name.toStdString();
        scene->click(target);
        QTest::qWait(20);
    }
};

}  // namespace

TEST(CloudAgentBanner, OneWaitsThenTwoNamingTheFirst) {
    Screen s({named("r1", "Claude Code")});
    ASSERT_TRUE(Harness::settle([&] { return s.cardShown(); }));
    EXPECT_EQ(s.h.sent("agent_requests"), 1) << "one load when it comes on screen";
    EXPECT_EQ(s.text("bannerTitle"), "Claude Code (cloud) wants to use your keys");
    EXPECT_EQ(s.text("bannerSubtitle"), "Waiting for you");
    s.shoot("banner_one");
    // The list is set on the model directly, without asking the core, which is why the count of
    // loads is still 1 at the end of the test.
    s.agents.setPending({named("r2", "Cursor"), named("r1", "Claude Code")});
    s.scene->settle();
    EXPECT_EQ(s.text("bannerTitle"), "Cursor (cloud) wants to use your keys");
    EXPECT_EQ(s.text("bannerSubtitle"), "2 requests are waiting");
    EXPECT_EQ(s.card()->ids(), (QStringList{"r2", "r1"}));
    s.shoot("banner_two");
    // Review brings up the first one's sheet, and the card goes.
    s.click("reviewButton");
    ASSERT_TRUE(Harness::settle([&] { return s.opened("cloudAgentSheet"); }));
    ASSERT_TRUE(s.agents.presenting());
    // Review takes the first of the list, r2, the same one the title named.
    EXPECT_EQ(s.agents.presenting()->id, "r2");
    s.scene->settle();
    EXPECT_FALSE(s.cardShown());
    // Closed, the card comes back for what still waits.
    s.click("closeButton");
    ASSERT_TRUE(Harness::settle([&] { return !s.opened("cloudAgentSheet"); }));
    EXPECT_FALSE(s.agents.presenting());
    s.scene->settle();
    EXPECT_TRUE(s.cardShown());
    EXPECT_EQ(s.h.sent("agent_requests"), 1);
}

// Two ways to run out: "old" is five seconds past its end before the card first shows, while r1
// has 15 seconds left and ends with the card already up.
TEST(CloudAgentBanner, AnExpiredRequestIsNotCountedAndTheCardGoesAtTheNextTick) {
    Screen s({named("old", "Old Agent", -5), named("r1", "Claude Code", 15)});
    ASSERT_TRUE(Harness::settle([&] { return s.cardShown(); }));
    EXPECT_EQ(s.text("bannerTitle"), "Claude Code (cloud) wants to use your keys");
    EXPECT_EQ(s.text("bannerSubtitle"), "Waiting for you");
    // 19 seconds on, no tick yet: still there though r1 ran out.
    test_clock().advance(std::chrono::seconds(19));
    s.scene->settle();
    EXPECT_TRUE(s.card()->shown());
    // This makes 20 seconds in all, where the card looks at the clock again. r1 ended at 15, so
    // nothing is left to show.
    test_clock().advance(std::chrono::seconds(1));
    ASSERT_TRUE(Harness::settle([&] { return !s.card()->shown(); }));
    s.scene->settle();
    EXPECT_FALSE(s.cardShown());
    // Leaving out expired requests is the card's work alone; both stay in the model's list until a
    // load replaces it.
    EXPECT_EQ(s.agents.pending().size(), 2) << "the model did not change";
}

// The two members hide the card in the same way but differ in the sheet: a reviewed request opens
// none here, a presented one does.
TEST(CloudAgentBanner, NoCardWhileEitherSheetIsUp) {
    Screen s({named("r1", "Claude Code")});
    ASSERT_TRUE(Harness::settle([&] { return s.cardShown(); }));
    s.agents.setReviewing(named("r1", "Claude Code"));
    s.scene->settle();
    EXPECT_FALSE(s.cardShown());
    EXPECT_FALSE(s.opened("cloudAgentSheet")) << "the review's sheet is the settings tab's";
    // Cleared first, so what follows rests on the presented request alone. r9 is not in the
    // pending list, and its sheet opens all the same.
    s.agents.setReviewing(std::nullopt);
    s.agents.setPresenting(named("r9", "Other"));
    s.scene->settle();
    EXPECT_FALSE(s.cardShown());
    EXPECT_TRUE(s.opened("cloudAgentSheet"));
}

TEST(CloudAgentWatcherTaps, AWaitingRequestComesUpAndAGoneOneIsReported) {
    Screen s({named("r1", "Claude Code")});
    ASSERT_TRUE(Harness::settle([&] { return s.cardShown(); }));
    // A review is under way when the click comes, to show that the click ends it and brings the
    // request up in the main sheet.
    s.agents.setReviewing(named("r1", "Claude Code"));
    s.agents.setTapped(QString("r1"));
    ASSERT_TRUE(Harness::settle([&] { return s.opened("cloudAgentSheet"); }));
    // The click is used up once handled, so it cannot open the same request a second time.
    EXPECT_FALSE(s.agents.tapped());
    EXPECT_FALSE(s.agents.reviewing());
    EXPECT_EQ(s.agents.presenting()->id, "r1");
    // One load when the watcher came on screen and one for the click.
    EXPECT_EQ(s.h.sent("agent_requests"), 2) << "the click refreshed the list";
    // Closed from the model this time, not by the button: the sheet follows the member.
    s.agents.closePresenting();
    ASSERT_TRUE(Harness::settle([&] { return !s.opened("cloudAgentSheet"); }));

    // A request no longer listed.
    s.agents.setTapped(QString("gone"));
    ASSERT_TRUE(Harness::settle([&] { return s.opened("notWaitingAlert"); }));
    EXPECT_FALSE(s.opened("cloudAgentSheet"));
    EXPECT_EQ(child_named<QObject*>(s.scene->window, "notWaitingAlert")->property("title"), "Request Not Waiting");
    EXPECT_EQ(s.text("notWaitingText"), "This request was already answered or has expired.");
    s.shoot("not_waiting");
    QObject* ok = nullptr;
    // The OK button is looked up by its type and text instead of by name. The visibility test
    // keeps out buttons of the same text in popups that are not open.
    for (QQuickItem* b : Scene::all(s.scene->window->contentItem(), ""))
        if (b->inherits("QQuickAbstractButton") && b->property("text").toString() == "OK" && b->isVisible()) ok = b;
    ASSERT_TRUE(ok);
    s.scene->click(qobject_cast<QQuickItem*>(ok));
    ASSERT_TRUE(Harness::settle([&] { return !s.opened("notWaitingAlert"); }));
    // Dismissing the alert also clears the notice behind it.
    EXPECT_FALSE(s.agents.notice());
}

// The click is in the model before the watcher exists, so no change to it is signalled afterwards.
// The watcher has to look at the value it finds when it is created.
TEST(CloudAgentWatcherTaps, AClickWhileLockedIsOpenedWhenTheWatcherComes) {
    Screen s({named("r1", "Claude Code")},
             "CloudAgentWatcher { anchors.fill: parent; model: appModel; agents: cloudAgents }", QString("r1"));
    ASSERT_TRUE(Harness::settle([&] { return s.opened("cloudAgentSheet"); }));
    EXPECT_FALSE(s.agents.tapped());
    EXPECT_EQ(s.agents.presenting()->id, "r1");
}

TEST(CloudAgentReview, ShowsTheReviewedRequestAndClearsOnlyItsOwnMember) {
    Screen s({named("r1", "Claude Code")},
             "CloudAgentReview { anchors.fill: parent; model: appModel; agents: cloudAgents }");
    // Both members are set at once, so closing the review would show if it cleared the other one
    // too.
    const Request presented = named("p1", "Presented");
    s.agents.setPresenting(presented);
    s.agents.setReviewing(named("r1", "Claude Code"));
    ASSERT_TRUE(Harness::settle([&] { return s.opened("reviewSheet"); }));
    // The requests come from the model's members; the watcher's own load on coming up has no
    // counterpart here.
    EXPECT_EQ(s.h.sent("agent_requests"), 0) << "the review loads nothing itself";
    s.click("closeButton");
    ASSERT_TRUE(Harness::settle([&] { return !s.opened("reviewSheet"); }));
    EXPECT_FALSE(s.agents.reviewing());
    ASSERT_TRUE(s.agents.presenting());
    EXPECT_EQ(s.agents.presenting()->id, "p1");
}

}  // namespace cloud_agent_watcher_test
