// The leak-watch section of the General settings on the fake core: the
// switch shows the stored setting, a flip is sent at once, switching on
// runs the watch, a refused switch goes back; with pictures.
#include <QJsonArray>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "appearance.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "screenshot.hpp"
#include "settings_window.hpp"
#include "task_wait.hpp"

namespace breach_watch_settings_test {

using tb::app::Appearance;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using tb::testing::sentParams;
using Reply = FakeCore::Reply;

namespace {

// Both the scene and the pictures use this size, so a picture covers just what was laid out. With
// 20 pixels kept free on each side, the section is 520 wide.
const QSize window_size(560, 220);

// The section shown over an unlocked model. The scene holds a bare pointer to the harness's model,
// so it is declared after the harness and goes first on destruction.
struct Section {
    Harness h;
    std::unique_ptr<Scene> scene;

    // stored: the reply to the read the section makes when shown.
    explicit Section(const Reply& stored) {
        // The harness has no fallback for this method, so it needs an answer before the model is
        // unlocked.
        h.fake.fallback("secrets_sync", Reply::ok(QJsonObject{{"synced", true}}));
        h.reach(tb::testing::status(true, true, QString("ann@example.com")));
        // Scripted before the scene exists, because the section reads as soon as it is shown.
        // Without it the harness's fallback would answer, and that always says on.
        h.fake.reply("secrets_breach_watch", stored);
        scene = std::make_unique<Scene>(
            "BreachWatchSettingsSection { objectName: \"section\"; x: 20; y: 20; width: parent.width - 40; "
            "model: appModel }",
            window_size, QVariantMap{{"appModel", QVariant::fromValue<QObject*>(h.model.get())}});
        EXPECT_TRUE(scene->window) << scene->error.toStdString();
        // Exactly one read must be finished here: later checks compare whole call lists or take
        // the last one. A constructor can't use ASSERT, so a failure is reported and the test runs
        // on.
        EXPECT_TRUE(Harness::settle([&] { return h.sent("secrets_breach_watch") == 1 && h.fake.quiet(); }));
        QTest::qWait(20);
    }
    QQuickItem* item(const QString& name) const { return tb::testing::find_item(*scene->window, name); }
    // Reads the control itself and not the model, so a switch that fell out of step with the model
    // would show.
    bool on() const { return item("switch")->property("checked").toBool(); }
    void flip() {
        scene->click(item("switch"));
        QTest::qWait(20);
    }
};

}  // namespace

TEST(BreachWatchSettings, ShowsTheStoredSettingOnWhenMissing) {
    struct Case {
        const char* name;
        Reply stored;
        bool on;
    };
    // The last case leaves out "enabled", and the switch must then be on. Only an explicit false
    // turns it off.
    const Case cases[] = {
        {"off", Reply::ok(QJsonObject{{"enabled", false}, {"unseen", 0}}), false},
        {"on", Reply::ok(QJsonObject{{"enabled", true}}), true},
        {"missing", Reply::ok(QJsonObject{{"unseen", 0}}), true},
    };
    for (const auto& c : cases) {
        Section s(c.stored);
        // A read carries empty params and a change carries "enabled", so this one-element list
        // also proves that showing the section writes nothing back.
        EXPECT_EQ(sentParams(s.h.fake, "secrets_breach_watch"), (QList<QJsonValue>{QJsonObject{}})) << c.name;
        EXPECT_EQ(s.on(), c.on) << c.name;
        EXPECT_EQ(s.item("footer")->property("text"),
                  "Once a day while Tambrel is unlocked, the same leak check as in Password Health. You're told only "
                  "about new leaks.");
    }
}

TEST(BreachWatchSettings, OffIsSentWithoutARunAndOnRunsTheWatch) {
    Section s(Reply::ok(QJsonObject{{"enabled", true}}));
    // Unlocking can already have run the watch, so the checks below compare with this count and
    // not with zero.
    const int runs = s.h.sent("secrets_breach_watch_run");
    s.h.fake.reply("secrets_breach_watch", Reply::ok(QJsonObject{{"enabled", false}}));
    s.flip();
    EXPECT_FALSE(s.on());
    ASSERT_TRUE(Harness::settle([&] { return s.h.fake.quiet(); }));
    EXPECT_EQ(sentParams(s.h.fake, "secrets_breach_watch").last(), (QJsonObject{{"enabled", false}}));
    QTest::qWait(20);
    // Checked only after the fake is quiet and a further 20 ms have passed, so that a run started
    // late by switching off would still be counted.
    EXPECT_EQ(s.h.sent("secrets_breach_watch_run"), runs);

    s.h.fake.reply("secrets_breach_watch", Reply::ok(QJsonObject{{"enabled", true}}));
    s.flip();
    EXPECT_TRUE(s.on());
    ASSERT_TRUE(Harness::settle([&] { return s.h.sent("secrets_breach_watch_run") == runs + 1; }));
    EXPECT_EQ(sentParams(s.h.fake, "secrets_breach_watch").last(), (QJsonObject{{"enabled", true}}));
    const auto calls = s.h.fake.calls();
    // The run comes last of all calls, so the setting was sent before it.
    EXPECT_EQ(calls.back().method, "secrets_breach_watch_run");
}

TEST(BreachWatchSettings, ARefusedSwitchGoesBack) {
    Section s(Reply::ok(QJsonObject{{"enabled", true}}));
    // Holding the refusal back opens a gap between the request and its answer, in which the switch
    // can be looked at.
    s.h.fake.reply("secrets_breach_watch", Reply::fail("locked", "locked").hold());
    s.flip();
    ASSERT_TRUE(s.h.fake.waitHeld(1));
    // The switch has moved although the answer is still held: it follows the click first and is
    // put back only by the refusal.
    EXPECT_FALSE(s.on());
    s.h.fake.release();
    ASSERT_TRUE(Harness::settle([&] { return s.on(); }));
    EXPECT_TRUE(s.h.model->breachWatchOn());
}

TEST(BreachWatchSettings, Pictures) {
    // Two stored settings times two appearances give four pictures: off_light, off_dark, on_light
    // and on_dark.
    for (bool stored : {false, true}) {
        Section s(Reply::ok(QJsonObject{{"enabled", stored}}));
        for (bool dark : {false, true}) {
            Appearance::shared().force(dark);
            s.scene->settle();
            const QString state = QString(stored ? "on" : "off") + (dark ? "_dark" : "_light");
            EXPECT_EQ(tb::testing::shoot(*s.scene->window, "breach_watch", state, window_size), "") << state.toStdString();
        }
        // The appearance is shared by the whole program, so a forced one would carry over into
        // later tests.
        Appearance::shared().force(std::nullopt);
    }
}

}  // namespace breach_watch_settings_test
