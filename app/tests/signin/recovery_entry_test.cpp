// The recovery-code entry on the fake core: tidying as typed and pasted,
// the verdict of the text still shown, the status line and outline, the
// opening and its failure; with pictures.
#include <QClipboard>
#include <QCoroTask>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "appearance.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "recovery_entry.hpp"
#include "screenshot.hpp"
#include "settings_window.hpp"

namespace recovery_entry_test {

using tb::app::Appearance;
using tb::app::RecoveryEntryModel;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using Reply = FakeCore::Reply;
using namespace std::chrono_literals;

namespace {

// One size serves for both the scene and its pictures, so the two can't drift apart.
const QSize window_size(640, 560);
// The label's wording isn't read from the screen: status() returns this text whenever the
// looksRight item is visible.
const QString looks_right = "Looks right";
const QString too_long = "That's longer than a recovery code.";

// Eleven letters, each repeated six times, give 66 characters; with the ten dashes between groups
// the text is 76 long. The "TBR1-" prefix isn't part of it, so callers that need the whole code
// add it.
QString body() {
    QStringList groups;
    // Letters the format keeps as they are (no I, L or O).
    for (char c : QByteArray("ABCDEFGHJKM")) groups << QString(6, QLatin1Char(c));
    return groups.join('-');
}

// Fills in "ok": false unless the caller set it, so a case spells out "ok" just where the code
// passes.
Reply verdict(QJsonObject reply) {
    if (!reply.contains("ok")) reply.insert("ok", false);
    return Reply::ok(reply);
}

// A fresh harness, fake core and scene for each case. The helpers look items up again on each call
// and read what the user would see, while the replies are scripted on h.fake, before the text or
// click that triggers the call.
struct Screen {
    Harness h;
    std::unique_ptr<Scene> scene;
    Screen() {
        // Anything not scripted is incomplete with no problem.
        h.fake.fallback("recovery_code_check", verdict({{"complete", false}}));
        h.fake.fallback("secrets_sync", Reply::ok(QJsonObject{{"synced", true}}));
        // The QML reaches the harness's model by the name appModel, so the harness has to outlive
        // the scene.
        scene = std::make_unique<Scene>(
            "RecoveryCodeEntry { objectName: \"entryView\"; anchors.fill: parent; model: appModel }", window_size,
            QVariantMap{{"appModel", QVariant::fromValue<QObject*>(h.model.get())}});
        // EXPECT rather than ASSERT, because ASSERT returns from the function and can't be used in
        // a constructor.
        EXPECT_TRUE(scene->window) << scene->error.toStdString();
        scene->window->requestActivate();
        // Keys and active focus need an active window, so no case starts before the window has
        // become one.
        EXPECT_TRUE(QTest::qWaitForWindowActive(scene->window));
    }
    // Gives pending events a moment, then takes the scene down while the model it points to still
    // exists.
    ~Screen() {
        QTest::qWait(20);
        scene.reset();
    }
    // Answers the check of the body with reply.
    void answer(const QString& body, Reply reply) {
        // The reply is tied to this exact text with the prefix added; a check of other text still
        // gets the fallback. Script it before the text is entered, or the check may already have
        // been answered.
        h.fake.replyFor("recovery_code_check", QJsonObject{{"recovery_code", "TBR1-" + body}}, std::move(reply));
    }
    QQuickItem* item(const QString& name) const { return tb::testing::find_item(*scene->window, name); }
    RecoveryEntryModel* entry() const { return scene->window->findChild<RecoveryEntryModel*>(); }
    QQuickItem* field() const { return item("codeField"); }
    QString text() const { return field()->property("text").toString(); }
    // Two items share this place on the screen: the mark for a good code wins when visible,
    // otherwise the text of the status line counts.
    QString status() const {
        if (item("looksRight")->isVisible()) return looks_right;
        return item("status")->property("text").toString();
    }
    // The outline item is there all the time, so a border with any opacity is what tells an error
    // from none.
    bool outlined() const {
        return item("outline")->property("borderColor").value<QColor>().alpha() > 0;
    }
    bool openEnabled() const { return item("openButton")->isEnabled(); }
    QString openLabel() const { return item("openButton")->property("text").toString(); }
    // A hidden item may still hold an old text, so hidden counts as no problem.
    QString problem() const {
        QQuickItem* p = item("problem");
        return p->isVisible() ? p->property("text").toString() : QString();
    }
    // Sends one key at a time, so the field tidies after each character as it would for a person.
    // The characters go through Latin-1, so an en or em dash has to come in by setText() instead.
    void type(const QString& keys) {
        for (QChar c : keys) QTest::keyClick(scene->window, c.toLatin1());
        turns();
    }
    void key(Qt::Key k, int times = 1) {
        for (int i = 0; i < times; ++i) QTest::keyClick(scene->window, k);
        turns();
    }
    // Puts the whole text in at once, past the keyboard, so it counts as one change and not as one
    // per character.
    void setText(const QString& text) {
        field()->setProperty("text", text);
        turns();
    }
    void click(const QString& name) {
        scene->click(item(name));
        turns();
    }
    // The checks sent, their texts in order.
    QStringList checks() const {
        QStringList out;
        for (const auto& p : tb::testing::sentParams(h.fake, "recovery_code_check"))
            out << p.toObject().value("recovery_code").toString();
        return out;
    }
    bool settle(const std::function<bool()>& pred) { return Harness::settle(pred); }
    // Runs the event loop for 30 ms, so that bindings and the threads of the checks get on. Cases
    // that expect nothing to be sent rely on this pause as well.
    static void turns() { QTest::qWait(30); }
    // The comparison gives back a text, and an empty one means the picture is fine; the state is
    // added to the message to tell which picture failed.
    void shoot(const QString& state) {
        scene->settle();
        EXPECT_EQ(tb::testing::shoot(*scene->window, "recovery", state, window_size), "") << state.toStdString();
    }
};

}  // namespace

TEST(RecoveryEntry, StartsFocusedEmptyAndSilent) {
    Screen s;
    EXPECT_TRUE(s.field()->hasActiveFocus());
    EXPECT_EQ(s.text(), "");
    // The count is of the code's own characters: eleven groups of six make 66, without prefix or
    // dashes.
    EXPECT_EQ(s.status(), "0 of 66 characters");
    EXPECT_FALSE(s.openEnabled());
    EXPECT_EQ(s.openLabel(), "Open Tambrel");
    EXPECT_FALSE(s.outlined());
    // A check sent on start-up would need a moment to arrive, so the empty list is read after a
    // pause.
    Screen::turns();
    EXPECT_TRUE(s.checks().isEmpty());
}

TEST(RecoveryEntry, TidiesWhatIsTyped) {
    Screen s;
    s.type("a");
    EXPECT_EQ(s.text(), "A");
    // A space or a dash inside an unfinished group is dropped, and since the text stays the same
    // no check follows.
    s.type(" -");
    EXPECT_EQ(s.text(), "A");
    s.type("oil");
    EXPECT_EQ(s.text(), "A011");
    s.type("bc");
    EXPECT_EQ(s.text(), "A011BC");
    EXPECT_EQ(s.status(), "6 of 66 characters");
    // The dash after a whole group comes with the next character.
    s.type("-");
    EXPECT_EQ(s.text(), "A011BC");
    s.type("d");
    EXPECT_EQ(s.text(), "A011BC-D");
    // The field now holds eight characters, "A011BC-D", but the dash isn't counted.
    EXPECT_EQ(s.status(), "7 of 66 characters");
    // One check per effective change, with the prefix; each on a thread of
    // its own, so they reach the core in any order.
    QStringList checks = s.checks();
    // Ten keys were pressed, but the space and the two dashes changed nothing, which leaves seven
    // checks. Each text is the start of the next, so sorting puts them back in the order typed,
    // and the exact comparison also rules out a repeated check.
    checks.sort();
    EXPECT_EQ(checks, QStringList({"TBR1-A", "TBR1-A0", "TBR1-A01", "TBR1-A011", "TBR1-A011B", "TBR1-A011BC",
                                   "TBR1-A011BC-D"}))
        << checks.join(' ').toStdString();
}

TEST(RecoveryEntry, APastedCodeLeavesTheGroupedBody) {
    // The prefix with its en dash takes positions 0 to 4 and the first group 5 to 10, so the
    // dashes after the first two groups are at 11 and 18.
    QString pasted = "tbr1\u2013" + body().toLower();
    // The dashes after the first two groups: an em dash and a space.
    pasted.replace(11, 1, QChar(0x2014));
    pasted.replace(18, 1, QLatin1Char(' '));
    // The messy text and the plain one must end up the same. Each gets a screen of its own, so the
    // list of checks holds just what that text caused.
    for (const QString& text : {pasted, QString("TBR1-" + body())}) {
        Screen s;
        s.setText(text);
        EXPECT_EQ(s.text(), body()) << text.toStdString() << " -> " << s.text().toStdString();
        // Exactly one check, of the tidied text: putting the tidied body back into the field must
        // not set off a second one.
        EXPECT_EQ(s.checks(), QStringList({"TBR1-" + body()})) << s.checks().join(' ').toStdString();
    }
}

TEST(RecoveryEntry, PasteReplacesTheWholeFieldAndAnEmptyClipboardDoesNothing) {
    Screen s;
    s.type("xyz");
    // The clipboard is shared with whatever ran before, so it has to be emptied for the first half
    // to mean anything.
    QGuiApplication::clipboard()->clear();
    s.click("paste");
    EXPECT_EQ(s.text(), "XYZ");
    // One check each for X, XY and XYZ, and none from the click on paste.
    EXPECT_EQ(s.checks().size(), 3);
    // Spaces around the code, the prefix, lower case and a line end are all to be tidied away.
    QGuiApplication::clipboard()->setText("  TBR1-" + body().toLower() + "\n");
    s.click("paste");
    EXPECT_EQ(s.text(), body());
    EXPECT_TRUE(s.settle([&] { return s.checks().contains("TBR1-" + body()); }));
    // The clipboard outlasts the screen, so the code is not left there for the next case.
    QGuiApplication::clipboard()->clear();
}

TEST(RecoveryEntry, DeletingEverythingChecksThePrefixAlone) {
    Screen s;
    // Gives the deletion an outline to clear; the reported character needn't occur in the text for
    // that.
    s.answer("AB", verdict({{"problem", "char"}, {"char", "!"}, {"group", 1}}));
    s.type("ab");
    ASSERT_TRUE(s.settle([&] { return s.outlined(); }));
    s.key(Qt::Key_Backspace, 2);
    EXPECT_EQ(s.text(), "");
    // Checks run on threads of their own and may reach the core in any order.
    EXPECT_TRUE(s.settle([&] { return s.checks().contains("TBR1-"); }));
    // The empty body has no scripted reply, so the fallback, incomplete without a problem, is what
    // takes the outline away.
    ASSERT_TRUE(s.settle([&] { return !s.outlined(); }));
    EXPECT_EQ(s.status(), "0 of 66 characters");
}

TEST(RecoveryEntry, ShowsTheCoreVerdictAtOnce) {
    Screen s;
    // Groups are counted from 1, and the status line below is put together from the number and
    // text given here.
    s.answer("ABCDEX", verdict({{"problem", "group"}, {"group", 1}, {"text", "ABCDEX"}}));
    s.type("abcdex");
    ASSERT_TRUE(s.settle([&] { return s.outlined(); }));
    EXPECT_EQ(s.status(), "Group 1 (ABCDEX) doesn't match. Check it against your Emergency Kit.");
    EXPECT_FALSE(s.openEnabled());

    // A sixty-seventh character: too long, and further ones are dropped.
    s.setText("");
    // Both replies are in place before either text is entered: 66 characters pass, and the extra Z
    // makes 67.
    s.answer(body() + "-Z", verdict({{"problem", "length"}, {"got", 67}, {"want", 66}}));
    s.answer(body(), verdict({{"ok", true}, {"complete", true}}));
    s.setText(body());
    ASSERT_TRUE(s.settle([&] { return s.status() == looks_right; }));
    EXPECT_TRUE(s.openEnabled());
    EXPECT_FALSE(s.outlined());
    // Puts the cursor at the end, so that the typed letter is added after the last group and not
    // somewhere inside it.
    s.field()->setProperty("cursorPosition", s.text().size());
    s.type("z");
    EXPECT_EQ(s.text(), body() + "-Z");
    ASSERT_TRUE(s.settle([&] { return s.status() == too_long; }));
    EXPECT_TRUE(s.outlined());
    EXPECT_FALSE(s.openEnabled());
    // The count so far is the baseline: the next letter would be a sixty-eighth, and neither the
    // text nor this number may change.
    const int sent = int(s.checks().size());
    s.type("y");
    EXPECT_EQ(s.text(), body() + "-Z");
    EXPECT_EQ(s.checks().size(), sent);
}

TEST(RecoveryEntry, OnlyTheVerdictOfTheTextShownCounts) {
    Screen s;
    // The older text's answer comes last.
    s.answer("A", verdict({{"problem", "char"}, {"char", "A"}, {"group", 1}}).after(200ms));
    // "AB" is answered after 10 ms and "A" after 200 ms, so the outdated verdict arrives last and
    // would draw an outline if it were taken.
    s.answer("AB", verdict({{"complete", false}}).after(10ms));
    s.type("ab");
    // Longer than both delays, so the late answer has come in by the time the outline is read.
    QTest::qWait(400);
    EXPECT_FALSE(s.outlined());
    EXPECT_EQ(s.status(), "2 of 66 characters");
    // An incomplete verdict without a problem equals a default-made check, so any trace of the "A"
    // answer would show here.
    EXPECT_EQ(s.entry()->check(), tb::app::RecoveryCodeCheck());
}

TEST(RecoveryEntry, OpensWithReturnOnceAndShowsAFailureUntilTheNextEdit) {
    Screen s;
    s.answer(body(), verdict({{"ok", true}, {"complete", true}}));
    // Return does nothing before the code checks out.
    s.type("a");
    // "A" has the fallback verdict, so the button is disabled and Return must be just as inert.
    s.key(Qt::Key_Return);
    EXPECT_EQ(s.h.sent("open_with_recovery_code"), 0);
    EXPECT_EQ(s.text(), "A");
    s.setText(body());
    ASSERT_TRUE(s.settle([&] { return s.openEnabled(); }));

    s.h.fake.reply("open_with_recovery_code",
                   Reply::fail("that recovery code has been replaced by a newer one; use the newest Emergency Kit: x")
                       .hold());
    // A failed opening is followed by a reset call, which needs a reply of its own.
    s.h.fake.reply("reset", Reply::ok());
    s.key(Qt::Key_Return);
    ASSERT_TRUE(s.settle([&] { return s.entry()->busy(); }));
    EXPECT_EQ(s.openLabel(), "Opening…");
    // A second press and Return do nothing while it runs.
    s.click("openButton");
    s.key(Qt::Key_Return);
    // Waits until the call has reached the core, so the picture shows an opening under way and
    // release() has something to let go.
    ASSERT_TRUE(s.h.fake.waitHeld(1));
    s.shoot("opening");
    s.h.fake.release();
    ASSERT_TRUE(s.settle([&] { return !s.entry()->busy(); }));
    // The first Return, the click and the second Return together come to one call.
    EXPECT_EQ(s.h.sent("open_with_recovery_code"), 1);
    EXPECT_EQ(s.h.sent("reset"), 1);
    EXPECT_EQ(s.problem(), "that recovery code has been replaced by a newer one; use the newest Emergency Kit: x");
    EXPECT_EQ(s.openLabel(), "Open Tambrel");
    // The code stays after a failure, so the user can correct it without entering it all again.
    EXPECT_EQ(s.text(), body());
    s.shoot("failed_opening");
    // The next edit hides it.
    s.field()->setProperty("cursorPosition", s.text().size());
    s.key(Qt::Key_Backspace);
    EXPECT_EQ(s.problem(), "");
}

TEST(RecoveryEntry, OpeningSendsTheWholeCode) {
    Screen s;
    s.answer(body(), verdict({{"ok", true}, {"complete", true}}));
    s.setText(body());
    ASSERT_TRUE(s.settle([&] { return s.openEnabled(); }));
    s.h.fake.reply("open_with_recovery_code", Reply::ok());
    // The model learns that the vault is open from the status it asks for afterwards, so this has
    // to be scripted before the click.
    s.h.fake.reply("status", Reply::ok(tb::testing::status(true, true)));
    s.click("openButton");
    ASSERT_TRUE(s.settle([&] { return s.h.model->phase() == tb::app::AppModel::Phase::Unlocked; }));
    const auto sent = tb::testing::sentParams(s.h.fake, "open_with_recovery_code");
    ASSERT_EQ(sent.size(), 1);
    // The field shows the body alone; the core gets the prefix and the dashes too.
    EXPECT_EQ(sent[0].toObject().value("recovery_code"), "TBR1-" + body());
    EXPECT_EQ(s.problem(), "");
}

TEST(RecoveryEntry, BackRunsTheCallersAction) {
    Screen s;
    // The back signal is declared in QML and QQuickItem has no member to point to, so the spy
    // takes it by name.
    QSignalSpy back(s.item("entryView"), SIGNAL(back()));
    s.click("back");
    EXPECT_EQ(back.count(), 1);
    EXPECT_TRUE(s.checks().isEmpty());
}

TEST(RecoveryEntry, Pictures) {
    Screen s;
    for (bool dark : {false, true}) {
        Appearance::shared().force(dark);
        const QString tone = dark ? "_dark" : "_light";
        // Starts each tone from an empty field, as the light round leaves a whole code in it.
        s.setText("");
        s.shoot("empty" + tone);
        // Ten characters with no reply of their own: the fallback keeps the outline off.
        s.setText("ABCDEF-GHJK");
        s.shoot("part_typed" + tone);
        s.answer("ABCDEF-GHJKMX", verdict({{"problem", "group"}, {"group", 2}, {"text", "GHJKMX"}}));
        s.setText("ABCDEF-GHJKMX");
        // A verdict arrives after the text does, so a picture taken without this wait could miss
        // the outline.
        ASSERT_TRUE(s.settle([&] { return s.outlined(); }));
        s.shoot("group_error" + tone);
        s.answer(body() + "-Z", verdict({{"problem", "length"}, {"got", 67}, {"want", 66}}));
        s.setText(body() + "-Z");
        ASSERT_TRUE(s.settle([&] { return s.status() == too_long; }));
        s.shoot("too_long" + tone);
        s.answer(body(), verdict({{"ok", true}, {"complete", true}}));
        s.setText(body());
        ASSERT_TRUE(s.settle([&] { return s.status() == looks_right; }));
        s.shoot("looks_right" + tone);
    }
    // The appearance is shared by the whole process, so the forced tone is taken off again for
    // later cases.
    Appearance::shared().force(std::nullopt);
}

}  // namespace recovery_entry_test
