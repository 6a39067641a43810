// The link-request watcher and its sheet on the fake core and the manual
// clock, driven through their QML: when it waits and sleeps, the scene
// phase, the cursor and the requests already shown, the queue of requests
// not yet presented, a lock ending it, and the sheet's answers; with
// pictures.
#include <QQuickItem>
#include <QQuickWindow>
#include <chrono>
#include <gtest/gtest.h>

#include "link_requests.hpp"
#include "linking_screen.hpp"

namespace link_request_watcher_test {

using namespace std::chrono_literals;
using tb::app::LinkRequestSheetModel;
using tb::app::LinkRequestWatcherModel;
using tb::testing::FakeCore;
using tb::testing::LinkingScreen;
using tb::testing::sentParams;
using tb::testing::status;
using tb::testing::test_clock;
using Reply = FakeCore::Reply;
using Phase = LinkRequestWatcherModel::ScenePhase;
using Stage = LinkRequestSheetModel::Stage;

namespace {

// One entry of a link_requests_wait reply. The default code is twenty digits, the form the sheet
// can show for comparison. The sheet test tells its comparable cases by this same literal, so
// change both together.
QJsonObject request(const QString& id, const QString& name = "Bob's PC (Linux)", const QString& code = "24681012141618202224") {
    return QJsonObject{{"id", id}, {"name", name}, {"confirmation", code}, {"created_at", "2026-12-19T12:00:00Z"}};
}
// The watcher takes `since` over as the cursor of its next wait, so a test sees the number given
// here again in cursors().
Reply requests(QJsonArray list, qint64 since) { return Reply::ok(QJsonObject{{"requests", list}, {"since", since}}); }

// The watcher lives while the model is unlocked, as on the browser.
const QByteArray body = "Loader { active: appModel.phase === AppModel.Unlocked\n"
                        "  sourceComponent: LinkRequestWatcher { objectName: \"watcher\"; model: appModel } }";

// The base class starts with an empty Item, so the model is unlocked with no watcher alive. The
// constructor then scripts the waits and swaps in the scene that holds the watcher. With the
// watcher in the base scene, its first wait could go out before a reply was there for it.
struct Screen : LinkingScreen {
    // The replies of the first waits, scripted before the watcher starts.
    explicit Screen(const std::vector<Reply>& first) : LinkingScreen("Item {}") {
        for (const auto& r : first) h.fake.reply("link_requests_wait", r);
        scene = std::make_unique<tb::testing::Scene>(
            body, size, QVariantMap{{"appModel", QVariant::fromValue<QObject*>(h.model.get())}});
        EXPECT_TRUE(scene->window) << scene->error.toStdString();
        // A constructor can't use ASSERT, which returns from the function, so a missing window is
        // reported by EXPECT and left by hand.
        if (!scene->window) return;
        scene->window->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(scene->window));
    }
    // Searches the QObject children first and the visual items after, since an item made by a
    // Loader may be found in just one of the two trees. Null while the model is locked, which the
    // lock test relies on. Ask again after a lock rather than keep the pointer: the Loader
    // destroys the watcher with it.
    LinkRequestWatcherModel* watch() const {
        auto* w = scene->window->findChild<QObject*>("watcher");
        if (!w) {
            for (QQuickItem* i : tb::testing::Scene::all(scene->window->contentItem(), "watcher")) w = i;
        }
        return w ? w->property("watch").value<LinkRequestWatcherModel*>() : nullptr;
    }
    // Null both without a watcher and while the watcher has no sheet, so the callers test it
    // before they read a property.
    QObject* sheet() const {
        for (QQuickItem* i : tb::testing::Scene::all(scene->window->contentItem(), "watcher"))
            return i->property("sheet").value<QObject*>();
        return nullptr;
    }
    bool sheetUp() const { return sheet() && sheet()->property("opened").toBool(); }
    LinkRequestSheetModel* request() const {
        return sheet() ? sheet()->property("request").value<LinkRequestSheetModel*>() : nullptr;
    }
    int waits() const { return h.sent("link_requests_wait"); }
    // The since of each wait sent.
    QList<qint64> cursors() const {
        QList<qint64> out;
        for (const auto& p : sentParams(h.fake, "link_requests_wait")) out << p.toObject().value("since").toInteger();
        return out;
    }
    // Waits for the sheet to be open as well as for the id, then for the scene to come to rest, so
    // that texts, clicks and pictures after it meet a finished sheet.
    bool presents(const QString& id) {
        if (!settle([&] { return sheetUp() && watch()->askId() == id; })) return false;
        scene->settle();
        return true;
    }
    bool reaches(Stage stage) {
        if (!settle([&] { return request() && request()->stage() == stage; })) return false;
        scene->settle();
        return true;
    }
    // Both halves count: the sheet object is gone and the model no longer asks. A second passed
    // before that could be spent on a check that still finds the sheet up.
    bool closes() { return settle([&] { return !sheet() && !watch()->asking(); }); }
    // Time passes; the watcher's next steps run.
    void pass(std::chrono::milliseconds by) {
        // Moving the manual clock makes timers due; the real 30 ms let the event loop run what
        // they start. A step that sets a new timer counts from the moved clock, so twenty passes
        // of 1s run twenty checks where a single pass of 20s need not.
        test_clock().advance(by);
        QTest::qWait(30);
    }
    // The watcher has taken the reply of its count-th wait.
    bool asleepAfter(int count) {
        // The reply must have reached the model before the clock moves. Otherwise the sleep would
        // begin after the move, and 14s and 1s would no longer add up to its end.
        if (!settle([&] { return waits() == count && h.fake.quiet(); })) return false;
        QTest::qWait(30);
        return true;
    }
    // No further wait within a few turns.
    void noWaitBeyond(int count) {
        // A wait sent in error needs real time to show up, so the count is read after a pause. It
        // compares for equality, so too few waits fail as well.
        QTest::qWait(50);
        EXPECT_EQ(waits(), count);
    }
};

}  // namespace

TEST(LinkRequestWatcher, PresentsARequestAndAllowsItWithPictures) {
    Screen s({requests({request("m1")}, 100)});
    ASSERT_TRUE(s.presents("m1"));
    EXPECT_EQ(s.cursors(), QList<qint64>{0});
    EXPECT_EQ(s.watch()->since(), 100);
    EXPECT_EQ(s.watch()->shown(), QStringList{"m1"});
    EXPECT_EQ(s.text("askingTitle"), "Allow “Bob's PC (Linux)”?");
    // The twenty digits are drawn in groups of five, two groups to a line.
    EXPECT_EQ(s.text("confirmationDigits"), "24681 01214\n16182 02224");
    s.shoot("link_request", "asking");

    // Only one-second checks while the sheet is up.
    for (int i = 0; i < 20; ++i) s.pass(1s);
    s.noWaitBeyond(1);

    // Return lets nothing in.
    s.key(Qt::Key_Return);
    QTest::qWait(50);
    EXPECT_EQ(s.request()->stage(), Stage::Asking);
    EXPECT_EQ(s.h.sent("link_request_answer"), 0);

    // Holding the answer keeps the sheet in Sending long enough to look at it and to press Escape;
    // release(1) lets it go on.
    s.h.fake.reply("link_request_answer", Reply::ok().holdUntil(1));
    s.click("allow");
    ASSERT_TRUE(s.reaches(Stage::Sending));
    EXPECT_EQ(s.text("sendingText"), "Setting up “Bob's PC (Linux)”…");
    // Not dismissable while sending.
    s.key(Qt::Key_Escape);
    QTest::qWait(30);
    EXPECT_TRUE(s.sheetUp());
    s.h.fake.release(1);
    ASSERT_TRUE(s.reaches(Stage::Done));
    EXPECT_EQ(s.text("doneTitle"), "“Bob's PC (Linux)” Is Set Up");
    s.shoot("link_request", "done");
    // The whole list is compared, so this also shows that Escape during Sending added no refusal.
    EXPECT_EQ(sentParams(s.h.fake, "link_request_answer"),
              (QList<QJsonValue>{QJsonObject{{"id", "m1"}, {"allow", true}}}));

    // Done closes it; the next check waits again from the new cursor.
    s.click("doneButton");
    ASSERT_TRUE(s.closes());
    s.pass(1s);
    ASSERT_TRUE(s.settle([&] { return s.waits() == 2; }));
    EXPECT_EQ(s.cursors(), (QList<qint64>{0, 100}));
}

TEST(LinkRequestWatcher, SleepsFifteenSecondsAfterNothing) {
    // Neither reply carries a `since`, so the cursor must stay at 0 for the second wait.
    for (const auto& [name, reply] : {std::pair{"idle", Reply::ok(QJsonObject{{"requests", QJsonArray{}}, {"idle", true}})},
                                      {"a failed wait", Reply::fail("service unavailable")}}) {
        Screen s({reply, reply});
        ASSERT_TRUE(s.asleepAfter(1)) << name;
        // 14s leave the sleep one second short, and the 1s after it ends it: together they pin the
        // length from both sides.
        s.pass(14s);
        s.noWaitBeyond(1);
        s.pass(1s);
        ASSERT_TRUE(s.settle([&] { return s.waits() == 2; })) << name;
        EXPECT_EQ(s.cursors(), (QList<qint64>{0, 0})) << name;
        EXPECT_FALSE(s.watch()->asking()) << name;
    }
}

TEST(LinkRequestWatcher, WaitsNotInTheBackgroundAndGoesOnAfter) {
    Screen s({requests({request("m1")}, 5)});
    ASSERT_TRUE(s.presents("m1"));
    // The window is shown and active, yet the phase stays Inactive until h.activity is set active.
    EXPECT_EQ(s.watch()->scenePhase(), Phase::Inactive);
    // Closed without an answer.
    QMetaObject::invokeMethod(s.sheet(), "close");
    ASSERT_TRUE(s.closes());
    EXPECT_EQ(s.h.sent("link_request_answer"), 0);

    for (bool minimise : {false, true}) {
        // The number of waits so far is also the index of the next one in cursors(), which is how
        // the cursor of the new run is read below.
        const int before = s.waits();
        if (minimise) s.scene->window->setWindowStates(Qt::WindowMinimized);
        else s.scene->window->hide();
        ASSERT_TRUE(s.settle([&] { return s.watch()->scenePhase() == Phase::Background; })) << minimise;
        // Three times the idle sleep, so a sleep that still ran in the background would have
        // ended.
        for (int i = 0; i < 3; ++i) s.pass(15s);
        s.noWaitBeyond(before);
        // Back: a new run with the same cursor and the same shown.
        s.h.fake.reply("link_requests_wait", requests({request("m1"), request(minimise ? "m3" : "m2")}, 9));
        // Made active while still hidden: one change of phase, one run.
        s.h.activity.setActive(true);
        EXPECT_EQ(s.watch()->scenePhase(), Phase::Background);
        s.scene->window->setWindowStates(Qt::WindowNoState);
        s.scene->window->show();
        ASSERT_TRUE(s.settle([&] { return s.watch()->scenePhase() == Phase::Active; })) << minimise;
        ASSERT_TRUE(s.presents(minimise ? "m3" : "m2")) << minimise;
        // The first round resumes from 5, the cursor of the opening reply. Its own reply moved the
        // cursor to 9, which the second round sends.
        EXPECT_EQ(s.cursors().value(before), minimise ? 9 : 5);
        QMetaObject::invokeMethod(s.sheet(), "close");
        ASSERT_TRUE(s.closes());
    }
    // m1 was never presented again.
    EXPECT_EQ(s.watch()->shown(), (QStringList{"m1", "m2", "m3"}));
}

TEST(LinkRequestWatcher, PresentsEachRequestOfAReplyOneAfterTheOther) {
    Screen s({requests({request("m1"), request("m2", "Carol's PC"), request("m1"), request("m4")}, 30),
              requests({request("m2", "Carol's PC"), request("m4")}, 31)});
    ASSERT_TRUE(s.presents("m1"));
    // m1 is already up, so its second listing in the same reply is dropped and the queue keeps the
    // order of the rest.
    EXPECT_EQ(s.watch()->queued(), (QStringList{"m2", "m4"}));
    QMetaObject::invokeMethod(s.sheet(), "close");
    ASSERT_TRUE(s.closes());
    // The next check presents the queue's first without a wait.
    s.pass(1s);
    ASSERT_TRUE(s.presents("m2"));
    EXPECT_EQ(s.text("askingTitle"), "Allow “Carol's PC”?");
    s.h.fake.reply("link_request_answer", Reply::ok());
    s.key(Qt::Key_Escape);  // refuses
    ASSERT_TRUE(s.closes());
    s.pass(1s);
    ASSERT_TRUE(s.presents("m4"));
    // Three requests were presented from one wait: m2 and m4 came out of the queue.
    EXPECT_EQ(s.waits(), 1);
    EXPECT_EQ(sentParams(s.h.fake, "link_request_answer"),
              (QList<QJsonValue>{QJsonObject{{"id", "m2"}, {"allow", false}}}));
    QMetaObject::invokeMethod(s.sheet(), "close");
    ASSERT_TRUE(s.closes());
    // A later reply listing them again presents nothing.
    s.pass(1s);
    // At least two rather than exactly two: the second reply presents nothing, so no sheet holds
    // the watcher back from waiting again.
    ASSERT_TRUE(s.settle([&] { return s.waits() >= 2; }));
    QTest::qWait(50);
    EXPECT_FALSE(s.watch()->asking());
    // Shows that the second reply was taken in. Without this, the missing question could just mean
    // that it had not arrived.
    EXPECT_EQ(s.watch()->since(), 31);
}

TEST(LinkRequestWatcher, TheNextRunPresentsWhatACancelledRunFound) {
    // The two waits are held under different numbers, so the test can answer the cancelled run
    // first while the new one is still waiting.
    Screen s({requests({request("m1")}, 7).holdUntil(1), requests({}, 7).holdUntil(2)});
    // The first wait must be in flight before the phase changes, or there would be no cancelled
    // run to test.
    ASSERT_TRUE(s.h.fake.waitHeld(1));
    // A change of scene phase starts a new run beside the wait in flight.
    s.h.activity.setActive(true);
    ASSERT_TRUE(s.h.fake.waitHeld(2));
    EXPECT_EQ(s.cursors(), (QList<qint64>{0, 0}));
    s.h.fake.release(1);
    // The cancelled run still moves the cursor and fills the queue, but leaves presenting to the
    // run that replaced it.
    ASSERT_TRUE(s.settle([&] { return s.watch()->since() == 7; }));
    QTest::qWait(50);
    EXPECT_FALSE(s.watch()->asking());
    EXPECT_EQ(s.watch()->queued(), QStringList{"m1"});
    // This reply lists nothing, so m1 can come from the queue alone. Had the cancelled run dropped
    // it, the cursor would already be past it at 7.
    s.h.fake.release(2);
    ASSERT_TRUE(s.presents("m1"));
    EXPECT_TRUE(s.watch()->queued().isEmpty());
}

TEST(LinkRequestWatcher, ALockEndsItAndTheNextUnlockStartsAfresh) {
    Screen s({requests({request("m1")}, 12), requests({request("m9")}, 40).holdUntil(1)});
    ASSERT_TRUE(s.presents("m1"));
    QMetaObject::invokeMethod(s.sheet(), "close");
    ASSERT_TRUE(s.closes());
    s.pass(1s);
    ASSERT_TRUE(s.h.fake.waitHeld(1));
    EXPECT_EQ(s.cursors(), (QList<qint64>{0, 12}));

    // The second argument of status is the unlocked state; with it false the Loader drops the
    // watcher.
    s.h.reach(status(true, false, QString("ann@example.com")));
    ASSERT_TRUE(s.settle([&] { return !s.watch(); }));
    // The wait in flight ends into nothing.
    s.h.fake.release(1);
    QTest::qWait(50);
    EXPECT_FALSE(s.sheet());

    // Scripted before the unlock, because the new watcher sends its first wait as soon as it
    // exists.
    s.h.fake.reply("link_requests_wait", requests({request("m1")}, 12));
    s.h.reach(status(true, true, QString("ann@example.com")));
    ASSERT_TRUE(s.settle([&] { return s.watch(); }));
    ASSERT_TRUE(s.presents("m1"));
    // The last 0 shows that the cursor lives in the watcher and goes with it. The list of shown
    // requests does too, which is why m1 is presented a second time.
    EXPECT_EQ(s.cursors(), (QList<qint64>{0, 12, 0}));
    EXPECT_EQ(s.watch()->shown(), QStringList{"m1"});
}

TEST(LinkRequestSheet, RefusalsFailuresAndCodesThatCannotBeCompared) {
    struct Case {
        const char* name;
        QJsonObject ask;
        const char* button;  // else Escape
        Reply answer;
        // Whether the answer ends the sheet; if not, it goes to Failed and shows `failure`.
        bool closes;
        QString failure;
    };
    // A code counts as comparable when it is exactly twenty digits. The rows miss that by one
    // digit, by a letter in the twentieth place, by length and by having no code at all.
    const Case cases[] = {
        {"Don't Allow", request("m1"), "refuse", Reply::ok(), true, {}},
        {"Escape refuses", request("m1"), nullptr, Reply::ok(), true, {}},
        {"a refusal that fails", request("m1"), "refuse", Reply::fail("the request is no longer waiting"), false,
         "the request is no longer waiting"},
        {"an allow that fails", request("m1"), "allow", Reply::fail("the request expired; start again on the new device"),
         false, "the request expired; start again on the new device"},
        {"no name, no code", QJsonObject{{"id", "m1"}}, "refuse", Reply::ok(), true, {}},
        {"nineteen digits", request("m1", "pc", "1234567890123456789"), "refuse", Reply::ok(), true, {}},
        {"a letter", request("m1", "pc", "1234567890123456789a"), "refuse", Reply::ok(), true, {}},
        {"six digits", request("m1", "pc", "123456"), "refuse", Reply::ok(), true, {}},
    };
    for (const auto& c : cases) {
        Screen s({requests({c.ask}, 1)});
        ASSERT_TRUE(s.presents("m1")) << c.name;
        const bool comparable = c.ask.value("confirmation").toString() == "24681012141618202224";
        EXPECT_EQ(bool(s.shown("allow")), comparable) << c.name;
        EXPECT_EQ(bool(s.shown("noCode")), !comparable) << c.name;
        if (!comparable) {
            EXPECT_EQ(s.text("noCode"), "This request has no confirmation code, so it can't be checked.");
            // Calls the model directly, past the hidden button: the model itself must send nothing
            // for a code that can't be compared.
            QMetaObject::invokeMethod(s.request(), "allow");
            QTest::qWait(30);
            EXPECT_EQ(s.h.sent("link_request_answer"), 0) << c.name;
        }
        if (!c.ask.contains("name")) {
            EXPECT_EQ(s.text("askingTitle"), "Allow “”?");
            s.shoot("link_request", "asking_no_code");
        }
        // A refusal in flight keeps the question with both buttons.
        s.h.fake.reply("link_request_answer", c.answer.holdUntil(1));
        if (c.button) s.click(c.button);
        else s.key(Qt::Key_Escape);
        ASSERT_TRUE(s.settle([&] { return s.h.sent("link_request_answer") == 1; })) << c.name;
        // An allow moves on to Sending, so the check that the question stays is for refusals, by
        // button or by Escape.
        if (QString(c.button ? c.button : "") != "allow") {
            QTest::qWait(30);
            EXPECT_EQ(s.request()->stage(), Stage::Asking) << c.name;
            EXPECT_TRUE(s.shown("refuse") && s.shown("refuse")->isEnabled()) << c.name;
            if (comparable) EXPECT_TRUE(s.shown("allow") && s.shown("allow")->isEnabled()) << c.name;
        }
        s.h.fake.release(1);
        if (c.closes) {
            ASSERT_TRUE(s.closes()) << c.name;
        } else {
            // A refusal that fails ends here just as an allow does, under the same title; the
            // message from the core tells them apart.
            ASSERT_TRUE(s.reaches(Stage::Failed)) << c.name;
            EXPECT_EQ(s.text("failedTitle"), "Couldn't Set Up the Device") << c.name;
            EXPECT_EQ(s.text("failure"), c.failure) << c.name;
            if (QString(c.button) == "allow") s.shoot("link_request", "failed");
            s.click("close");
            ASSERT_TRUE(s.closes()) << c.name;
        }
        // A request stays among the shown ones however it was answered, a failed answer included.
        EXPECT_EQ(s.watch()->shown(), QStringList{"m1"}) << c.name;
    }
}

}  // namespace link_request_watcher_test
