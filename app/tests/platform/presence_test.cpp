// The presence check: polkit against python3-dbusmock's polkitd template on
// a private bus, the fallback password window with a stand-in check, the
// installed policy and PAM files, and the device name from a mock hostnamed.
#include <QCoroTask>
#include <QDBusVariant>
#include <QFile>
#include <QSignalSpy>
#include <QSysInfo>
#include <QXmlStreamReader>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

#include "device.hpp"
#include "password_window.hpp"
#include "paths.hpp"
#include "polkit.hpp"
#include "private_bus.hpp"
#include "pam_check.hpp"
#include "screenshot.hpp"
#include "system_presence.hpp"
#include "task_wait.hpp"

namespace presence_test {

using tb::app::SystemPresence;
using tb::testing::close_password_windows;
using tb::testing::mock_interface;
using tb::testing::password_window;
using tb::testing::password_window_gone;
using tb::testing::PrivateBus;

// Ends the window's sentence "Tambrel is trying to ...", so it starts with a lower-case verb and
// has no full stop.
const QString reason = "unlock your Tambrel vault";
const QString polkit_name = "org.freedesktop.PolicyKit1";
const QString authority_path = "/org/freedesktop/PolicyKit1/Authority";
const QString authority = "org.freedesktop.PolicyKit1.Authority";

// Right only for "right horse"; keeps what it was given. The account's
// password state is *state, and lookups counts the times it was asked.
struct StandInCheck {
    // The three values are shared pointers because the functions handed to SystemPresence keep
    // their own copies. A test can thus change the state or read the counts while a presence
    // object holds those functions.
    std::shared_ptr<QStringList> given = std::make_shared<QStringList>();
    std::shared_ptr<tb::app::PasswordState> state =
        std::make_shared<tb::app::PasswordState>(tb::app::PasswordState::usable);
    std::shared_ptr<int> lookups = std::make_shared<int>(0);
    // Captures the pointer by value, not this, so the function stays valid without the object it
    // came from.
    tb::app::PasswordPrompt::Check check() const {
        return [given = given](const QByteArray& password) {
            given->append(QString::fromUtf8(password));
            return password == "right horse";
        };
    }
    // A coroutine lambda reads its captures from the lambda object, not from its own frame. This
    // one never waits for anything, so it is done with them before the call returns.
    SystemPresence::Lookup lookup() const {
        return [state = state, lookups = lookups]() -> QCoro::Task<tb::app::PasswordState> {
            ++*lookups;
            co_return *state;
        };
    }
};

// A bus connection that never connected: no authority at all.
QDBusConnection no_bus() { return QDBusConnection(QStringLiteral("tb no bus")); }

// A missing item gives a text such as "<no problem>", so a comparison fails with the item's name
// in the message instead of following a null pointer.
QString text_of(QQuickWindow& window, const char* name) {
    QQuickItem* item = tb::testing::window_item(window, name);
    return item ? item->property("text").toString() : QStringLiteral("<no %1>").arg(name);
}

// Every case leaves no window behind for the next.
class PresenceWindow : public ::testing::Test {
protected:
    // gtest runs this after a failed ASSERT too, so a test that stopped halfway doesn't leave its
    // window for the next one to find.
    void TearDown() override { close_password_windows(); }
    StandInCheck stand_in;
};

// Reads the policy file from the source tree and compares the whole list of actions and the whole
// map of defaults, so an extra action or a further allow_ element fails as well as a wrong value.
TEST(PresenceFiles, ThePolicyDeclaresOurActionAskedEveryTime) {
    QFile file(QString::fromStdString(tb::testing::source_dir() + "/app/platform/io.tambrel.policy"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QStringList actions;
    QString message;
    QMap<QString, QString> defaults;
    // The reader hands out a start tag and its text as separate tokens, so the name of the last
    // element opened is kept until its text comes.
    QString element;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            element = xml.name().toString();
            if (element == "action") actions << xml.attributes().value("id").toString();
        } else if (xml.isCharacters() && !xml.isWhitespace()) {
            if (element == "message") message = xml.text().toString();
            if (element.startsWith("allow_")) defaults[element] = xml.text().toString();
        }
    }
    // The loop also ends on malformed XML, so the lists mean something only once the error has
    // been ruled out.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(actions, QStringList{tb::app::polkit_action});
    EXPECT_EQ(message, "Tambrel wants to confirm it's you.");
    // auth_self asks for the user's own password each time, whereas auth_self_keep would let
    // polkit remember the answer for a while.
    const QMap<QString, QString> asked_every_time{
        {"allow_any", "auth_self"}, {"allow_inactive", "auth_self"}, {"allow_active", "auth_self"}};
    EXPECT_EQ(defaults, asked_every_time);
}

TEST(PresenceFiles, ThePamServiceIncludesCommonAuth) {
    QFile file(QString::fromStdString(tb::testing::source_dir() + "/app/platform/tambrel.pam"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList rules;
    // Comments and blank lines are dropped and the rest is trimmed. What remains must be the
    // single include line, so a further rule of any kind fails the test.
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty() && !line.startsWith('#')) rules << QString::fromUtf8(line.trimmed());
    EXPECT_EQ(rules, QStringList{"@include common-auth"});
}

// A wrong password keeps the window with the retry text and an empty
// field; the right one confirms and closes it.
TEST_F(PresenceWindow, WrongThenRightPassword) {
    // With a bus that never connected polkit can't be asked, so confirm() goes to the password
    // window.
    SystemPresence presence(no_bus(), stand_in.check(), stand_in.lookup(), nullptr);
    QSignalSpy prompting(&presence, &SystemPresence::promptingChanged);
    auto task = presence.confirm(reason);
    QQuickWindow* window = password_window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(presence.prompting());
    EXPECT_EQ(window->title(), "Tambrel");
    const auto shown = window->findChildren<QQuickItem*>();
    // The message is looked for by its text among all items of the window, and it shows the given
    // reason put into a whole sentence.
    const bool has_message = std::any_of(shown.begin(), shown.end(), [](QQuickItem* item) {
        return item->property("text").toString() == "Tambrel is trying to unlock your Tambrel vault.";
    });
    EXPECT_TRUE(has_message);
    // It says whose password it wants: the computer account's, by name.
    const QString account = QString::fromStdString(tb::app::login_name());
    // An empty name would let the next comparison pass with nothing between the quotation marks.
    ASSERT_FALSE(account.isEmpty());
    EXPECT_EQ(text_of(*window, "explanation"),
              QStringLiteral("Enter the password of your computer account \u201c%1\u201d, the one you sign in to "
                             "this computer with.")
                  .arg(account));
    EXPECT_EQ(text_of(*window, "problem"), "");

    // One letter short of the right password, so a check that accepted a beginning would fail
    // here.
    tb::testing::type_password(*window, "right hors");
    QTest::keyClick(window, Qt::Key_Return);
    // The check answers later, through the event loop, so the problem text is waited for.
    ASSERT_TRUE(tb::testing::until([&] { return text_of(*window, "problem") == "Wrong password. Try again."; }));
    EXPECT_TRUE(window->isVisible());
    // The field has to be empty again, or the second attempt would be typed after the first:
    // "right horsright horse".
    EXPECT_EQ(text_of(*window, "password"), "");
    // A wrong password isn't an answer: the task stays open while the window asks again.
    EXPECT_FALSE(task.isReady());

    tb::testing::type_password(*window, "right horse");
    // The first attempt was sent with Return and this one with the OK button, so both ways are
    // covered.
    tb::testing::click_item(*window, "ok");
    EXPECT_TRUE(tb::testing::waitFor(std::move(task)));
    // Both attempts reached the check exactly as typed, once each and in order.
    EXPECT_EQ(*stand_in.given, (QStringList{"right hors", "right horse"}));
    EXPECT_FALSE(presence.prompting());
    // Once on and once off: the wrong attempt in between didn't switch prompting.
    EXPECT_EQ(prompting.count(), 2);
    EXPECT_TRUE(password_window_gone());
}

// Every way out of the window but the right password answers false.
TEST_F(PresenceWindow, LeavingAnswersFalse) {
    struct Case {
        const char* name;
        std::function<void(QQuickWindow&)> leave;
    };
    const Case cases[] = {
        {"Cancel", [](QQuickWindow& w) { tb::testing::click_item(w, "cancel"); }},
        {"Cancel after typing",
         [](QQuickWindow& w) {
             // The right password is typed first, so a Cancel that checked the field after all
             // would confirm and fail the test.
             tb::testing::type_password(w, "right horse");
             tb::testing::click_item(w, "cancel");
         }},
        {"Escape",
         [](QQuickWindow& w) {
             tb::testing::type_password(w, "right");
             QTest::keyClick(&w, Qt::Key_Escape);
         }},
        {"closed by the window manager", [](QQuickWindow& w) { w.close(); }},
    };
    for (const Case& c : cases) {
        SystemPresence presence(no_bus(), stand_in.check(), stand_in.lookup(), nullptr);
        auto task = presence.confirm(reason);
        QQuickWindow* window = password_window();
        ASSERT_TRUE(window) << c.name;
        c.leave(*window);
        // The task must end by itself once the window is left. A caller waiting on confirm() would
        // otherwise hang.
        EXPECT_FALSE(tb::testing::waitFor(std::move(task))) << c.name;
        EXPECT_FALSE(presence.prompting()) << c.name;
        EXPECT_TRUE(password_window_gone()) << c.name;
    }
    // Looked at after all the cases: none of the ways out passed a password on to the check, not
    // even a fully typed one.
    EXPECT_TRUE(stand_in.given->isEmpty());
}

// OK with an empty field checks nothing.
TEST_F(PresenceWindow, AnEmptyFieldIsNotChecked) {
    SystemPresence presence(no_bus(), stand_in.check(), stand_in.lookup(), nullptr);
    auto task = presence.confirm(reason);
    QQuickWindow* window = password_window();
    ASSERT_TRUE(window);
    tb::testing::click_item(*window, "ok");
    // Clicking the field gives it the focus back, so Return is pressed in the field as a user
    // would do it. The button and the key are two separate ways to an empty check.
    tb::testing::click_item(*window, "password");
    QTest::keyClick(window, Qt::Key_Return);
    // That nothing happens can't be waited for, so a short pause gives an unwanted check or answer
    // time to show up.
    QTest::qWait(100);
    EXPECT_TRUE(stand_in.given->isEmpty());
    EXPECT_FALSE(task.isReady());
    // Leaves the window, so that the open task gets its answer before the test ends.
    tb::testing::click_item(*window, "cancel");
    EXPECT_FALSE(tb::testing::waitFor(std::move(task)));
}

TEST_F(PresenceWindow, Pictures) {
    SystemPresence presence(no_bus(), stand_in.check(), stand_in.lookup(), nullptr);
    auto task = presence.confirm(reason);
    QQuickWindow* window = password_window();
    ASSERT_TRUE(window);
    // The picture is measured in device pixels, while window sizes are in logical ones: a window
    // of 300 by 200 at a ratio of 2 gives 600 by 400.
    EXPECT_EQ(tb::testing::shoot(*window, "password_window", "prompt", window->size() * window->devicePixelRatio()), "");
    const QSize size = window->size();
    tb::testing::type_password(*window, "wrong");
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(tb::testing::until([&] { return !text_of(*window, "problem").isEmpty(); }));
    // The problem text needs its room from the start, so the window doesn't jump when the text
    // appears.
    EXPECT_EQ(window->size(), size);
    EXPECT_EQ(tb::testing::shoot(*window, "password_window", "wrong", window->size() * window->devicePixelRatio()), "");
    window->close();
    EXPECT_FALSE(tb::testing::waitFor(std::move(task)));
}

// polkitd's mock on a private bus of its own, which the presence check uses
// as its system bus.
class Polkit : public PresenceWindow {
protected:
    // When an ASSERT fails here gtest skips the test body, so no test runs against a bus without
    // polkit.
    void SetUp() override {
        ASSERT_TRUE(bus.up()) << "dbus-daemon is missing: run scripts/deps";
        ASSERT_TRUE(bus.mock(polkit_name, {"--system", "--template", "polkitd"}))
            << "python3-dbusmock is missing: run scripts/deps";
    }
    // Calls the mock's control interface on the Authority object. These calls steer the mock and
    // aren't part of polkit itself.
    void mock(const QString& method, const QVariantList& arguments = {}) {
        bus.call(polkit_name, authority_path, mock_interface, method, arguments);
    }
    // CheckAuthorization answers with this Python code instead.
    void replace(const QString& code) {
        // The signatures are those of the real method. In go the subject, the action, the details,
        // the flags and a cancellation id; out come three values: authorized, challenge (more
        // authentication would be needed) and details. The code finds its input in args and leaves
        // its answer in ret.
        mock("AddMethod", {authority, "CheckAuthorization", "(sa{sv})sa{ss}us", "(bba{ss})", code});
    }
    // A member of the fixture, so each test gets a new bus and nothing set in one mock reaches the
    // next test.
    PrivateBus bus{"tb polkit"};
};

TEST_F(Polkit, AllowedAndRefusedWithoutAWindow) {
    struct Case {
        QStringList allowed;
        bool confirmed;
    };
    // The last case allows two names close to our action, one longer and one shorter, and must
    // still be refused: the whole name has to match.
    const Case cases[] = {
        {{tb::app::polkit_action}, true},
        {{}, false},
        {{"io.tambrel.confirm2", "io.tambrel"}, false},
    };
    for (const Case& c : cases) {
        // The braces pass the whole list as a single argument. Each call sets the list anew, so a
        // case doesn't inherit what the one before it allowed.
        mock("SetAllowed", {c.allowed});
        SystemPresence presence(bus.bus(), stand_in.check(), stand_in.lookup(), nullptr);
        EXPECT_EQ(tb::testing::waitFor(presence.confirm(reason)), c.confirmed) << c.allowed.join(",").toStdString();
        // The answer is already in, so one look without waiting is enough to see that no window
        // came with it.
        EXPECT_FALSE(password_window(std::chrono::milliseconds(0))) << c.allowed.join(",").toStdString();
        EXPECT_FALSE(presence.prompting());
    }
}

// The request names this connection as the subject, our action, no
// details, and allows the agent to ask.
TEST_F(Polkit, TheRequestIsForUsAndOurAction) {
    // The Python code compares every part of the request and authorizes only if all of them match,
    // so a wrong part shows up as a refused check. %1 is this connection's unique bus name and %2
    // the action. Flag 1 allows user interaction, and the empty last argument means that no
    // cancellation id was given.
    replace(QStringLiteral("s = args[0]\n"
                           "ret = (str(s[0]) == 'system-bus-name' and list(s[1].keys()) == ['name']"
                           " and str(s[1]['name']) == '%1' and str(args[1]) == '%2' and len(args[2]) == 0"
                           " and int(args[3]) == 1 and str(args[4]) == '', False, {})")
                .arg(bus.bus().baseService(), QString::fromLatin1(tb::app::polkit_action)));
    SystemPresence presence(bus.bus(), stand_in.check(), stand_in.lookup(), nullptr);
    EXPECT_TRUE(tb::testing::waitFor(presence.confirm(reason)));
}

// Where polkit cannot ask, the window does; other failures are refusals.
TEST_F(Polkit, FallsBackToTheWindowOnlyWherePolkitCannotAsk) {
    struct Case {
        const char* name;
        QString code;
        bool window;
    };
    // In (False, True, {}) the second value says that authentication is needed but nobody could
    // ask for it, so the window takes over. An error does so only with both the name Failed and
    // the text about an action that isn't registered; the third and fourth cases each change one
    // of the two and are refusals. A prompt the user dismissed is a refusal too.
    const Case cases[] = {
        {"action not registered",
         "raise dbus.exceptions.DBusException('Action io.tambrel.confirm is not registered',"
         " name='org.freedesktop.PolicyKit1.Error.Failed')",
         true},
        {"no agent", "ret = (False, True, {})", true},
        {"another failure",
         "raise dbus.exceptions.DBusException('Authorization request is already in progress',"
         " name='org.freedesktop.PolicyKit1.Error.Failed')",
         false},
        {"not registered, but another error",
         "raise dbus.exceptions.DBusException('Action io.tambrel.confirm is not registered',"
         " name='org.freedesktop.PolicyKit1.Error.NotAuthorized')",
         false},
        {"dismissed", "ret = (False, False, {'polkit.dismissed': 'true'})", false},
    };
    for (const Case& c : cases) {
        replace(c.code);
        SystemPresence presence(bus.bus(), stand_in.check(), stand_in.lookup(), nullptr);
        auto task = presence.confirm(reason);
        // Waits for the window where one is due. Elsewhere it just looks once, and the check after
        // the answer makes sure that none was left.
        QQuickWindow* window = password_window(c.window ? tb::testing::wait_limit : std::chrono::milliseconds(0));
        EXPECT_EQ(window != nullptr, c.window) << c.name;
        if (window) {
            tb::testing::type_password(*window, "right horse");
            QTest::keyClick(window, Qt::Key_Return);
        }
        // The expected answer equals c.window: the right password is typed where a window comes,
        // and the other cases are refusals.
        EXPECT_EQ(tb::testing::waitFor(std::move(task)), c.window) << c.name;
        EXPECT_TRUE(password_window_gone()) << c.name;
    }
}

TEST_F(Polkit, NoAuthorityBringsTheWindow) {
    bus.stopMocks();
    // Makes sure that the name has really gone from the bus. A mock still running would answer the
    // check itself and no window would come.
    ASSERT_FALSE(bus.owned(polkit_name));
    // Two ways of having no polkit: a working bus on which nobody owns its name, and no bus
    // connection at all.
    for (bool connected : {true, false}) {
        SystemPresence presence(connected ? bus.bus() : no_bus(), stand_in.check(), stand_in.lookup(), nullptr);
        auto task = presence.confirm(reason);
        QQuickWindow* window = password_window();
        ASSERT_TRUE(window) << connected;
        tb::testing::click_item(*window, "cancel");
        EXPECT_FALSE(tb::testing::waitFor(std::move(task))) << connected;
    }
}

// prompting is on while polkit holds the request, and off once it answers.
TEST_F(Polkit, PromptingFollowsAHeldPrompt) {
    mock("SetAllowed", {QStringList{tb::app::polkit_action}});
    // The action is allowed but its answer is held back, like a password dialog that the user
    // hasn't dealt with yet.
    mock("SimulateHangActions", {QStringList{tb::app::polkit_action}});
    SystemPresence presence(bus.bus(), stand_in.check(), stand_in.lookup(), nullptr);
    QSignalSpy prompting(&presence, &SystemPresence::promptingChanged);
    auto task = presence.confirm(reason);
    // Already true when confirm() returns, before any event has been handled, so there is no gap
    // in which the program could miss that a prompt is coming.
    EXPECT_TRUE(presence.prompting());
    // Waits until the request has reached the mock. Releasing the held calls before that would
    // release nothing, and the request would then hang.
    ASSERT_TRUE(tb::testing::until([&] {
        auto reply = bus.call(polkit_name, authority_path, mock_interface, "HaveHangingCalls");
        return reply.arguments().value(0).toBool();
    }));
    QTest::qWait(50);
    EXPECT_TRUE(presence.prompting());
    EXPECT_FALSE(task.isReady());
    // While polkit is still asking, the password window must stay away, or the user would face two
    // prompts.
    EXPECT_FALSE(password_window(std::chrono::milliseconds(0)));
    mock("ReleaseHangingCalls");
    EXPECT_TRUE(tb::testing::waitFor(std::move(task)));
    EXPECT_FALSE(presence.prompting());
    // One change to on and one to off for the whole check.
    EXPECT_EQ(prompting.count(), 2);
}

// Two checks at once each get their answer; prompting stays on until both
// are done.
TEST_F(Polkit, TwoChecksAtOnce) {
    mock("SetAllowed", {QStringList{tb::app::polkit_action}});
    mock("SimulateHangActions", {QStringList{tb::app::polkit_action}});
    SystemPresence presence(bus.bus(), stand_in.check(), stand_in.lookup(), nullptr);
    QSignalSpy prompting(&presence, &SystemPresence::promptingChanged);
    auto first = presence.confirm(reason);
    // Started while the first check is still open, with another reason, so the two requests
    // overlap.
    auto second = presence.confirm("approve a request");
    ASSERT_TRUE(tb::testing::until([&] {
        auto reply = bus.call(polkit_name, authority_path, mock_interface, "HaveHangingCalls");
        return reply.arguments().value(0).toBool();
    }));
    // The mock says only that some call is held, not how many, so this pause lets the second
    // request arrive before the release.
    QTest::qWait(100);
    mock("ReleaseHangingCalls");
    EXPECT_TRUE(tb::testing::waitFor(std::move(first)));
    EXPECT_TRUE(tb::testing::waitFor(std::move(second)));
    EXPECT_FALSE(presence.prompting());
    // Two changes and not four: the second check found prompting on already, and it went off once,
    // after both were done.
    EXPECT_EQ(prompting.count(), 2);
}

// After a failed check, and only then, the account's password state is
// asked for: none sets noPassword, a usable or unknown one clears it, and
// a check passed clears it without asking.
TEST_F(Polkit, AFailedCheckAsksWhetherTheAccountHasAPassword) {
    using tb::app::PasswordState;
    // lookups is how often the account's password state may be asked for: once after a failed
    // check and not at all after one that passed.
    struct Case {
        const char* name;
        QStringList allowed;
        PasswordState state;
        bool confirmed;
        bool noPassword;
        int lookups;
    };
    const Case cases[] = {
        {"refused, no password", {}, PasswordState::none, false, true, 1},
        {"refused, a password", {}, PasswordState::usable, false, false, 1},
        {"refused, unknown", {}, PasswordState::unknown, false, false, 1},
        {"allowed, no password", {tb::app::polkit_action}, PasswordState::none, true, false, 0},
    };
    for (const Case& c : cases) {
        mock("SetAllowed", {c.allowed});
        *stand_in.state = c.state;
        *stand_in.lookups = 0;
        // A new presence object for each case, so noPassword starts afresh and isn't left over
        // from the case before.
        SystemPresence presence(bus.bus(), stand_in.check(), stand_in.lookup(), nullptr);
        EXPECT_EQ(tb::testing::waitFor(presence.confirm(reason)), c.confirmed) << c.name;
        EXPECT_EQ(presence.noPassword(), c.noPassword) << c.name;
        EXPECT_EQ(*stand_in.lookups, c.lookups) << c.name;
    }

    // The verdict follows the last check.
    *stand_in.state = PasswordState::none;
    mock("SetAllowed", {QStringList{}});
    // One object for both checks this time. The refusal turns noPassword on and the pass turns it
    // off, which makes the two changes counted at the end.
    SystemPresence presence(bus.bus(), stand_in.check(), stand_in.lookup(), nullptr);
    QSignalSpy changed(&presence, &SystemPresence::noPasswordChanged);
    EXPECT_FALSE(tb::testing::waitFor(presence.confirm(reason)));
    EXPECT_TRUE(presence.noPassword());
    mock("SetAllowed", {QStringList{tb::app::polkit_action}});
    // The account state is still none here, so it is the passed check itself that clears
    // noPassword.
    EXPECT_TRUE(tb::testing::waitFor(presence.confirm(reason)));
    EXPECT_FALSE(presence.noPassword());
    EXPECT_EQ(changed.size(), 2);
}

// The window still comes for an account without a password, and leaving
// it gives the verdict.
TEST_F(PresenceWindow, LeavingTheWindowWithoutAPasswordSaysSo) {
    *stand_in.state = tb::app::PasswordState::none;
    SystemPresence presence(no_bus(), stand_in.check(), stand_in.lookup(), nullptr);
    auto task = presence.confirm(reason);
    QQuickWindow* window = password_window();
    ASSERT_TRUE(window);
    // An open window is no failed check yet, so the account hasn't been looked up at this point.
    EXPECT_EQ(*stand_in.lookups, 0);
    tb::testing::click_item(*window, "cancel");
    EXPECT_FALSE(tb::testing::waitFor(std::move(task)));
    EXPECT_TRUE(presence.noPassword());
    // The lookup came with the answer: the task ended with false, and by then the verdict was set.
    EXPECT_EQ(*stand_in.lookups, 1);
}

// What passwd -S prints, read for the account asked about.
TEST(PasswordState, ReadFromPasswdStatus) {
    using tb::app::PasswordState;
    struct Case {
        const char* printed;
        const char* user;
        PasswordState state;
    };
    // The first field must be the account asked about and the second gives its state: P is usable,
    // while NP (no password) and L (locked) both count as none. Two spaces between the fields and
    // a missing line end are accepted. Whatever doesn't fit is unknown and not none, so a misread
    // line can't claim that an account lacks a password.
    const Case cases[] = {
        {"ann P 2026-05-20 0 99999 7 -1\n", "ann", PasswordState::usable},
        {"ann NP 2026-05-20 0 99999 7 -1\n", "ann", PasswordState::none},
        {"ann L 2026-05-20 0 99999 7 -1\n", "ann", PasswordState::none},
        {"ann  L\n", "ann", PasswordState::none},
        {"ann L", "ann", PasswordState::none},
        // Near misses: another account, a letter passwd never prints, a
        // cut line, the verdict only on a later line, nothing.
        {"bob L 2026-05-20 0 99999 7 -1\n", "ann", PasswordState::unknown},
        {"anna L 2026-05-20 0 99999 7 -1\n", "ann", PasswordState::unknown},
        {"ann LK 2026-05-20 0 99999 7 -1\n", "ann", PasswordState::unknown},
        {"ann p 2026-05-20 0 99999 7 -1\n", "ann", PasswordState::unknown},
        {"ann\n", "ann", PasswordState::unknown},
        {"passwd: ann\nann L\n", "ann", PasswordState::unknown},
        {"", "ann", PasswordState::unknown},
        {"ann L\n", "", PasswordState::unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tb::app::password_state_of(QString::fromUtf8(c.printed), QString::fromUtf8(c.user)), c.state)
            << c.printed << "|" << c.user;
}

// systemd-hostnamed's pretty name when it answers, else the host name.
TEST(Hostnamed, PrettyNameFromTheBus) {
    // Goes through three states of the service on one bus: a pretty name, a blank one and no
    // service at all. The last two must give the same name.
    PrivateBus bus("tb hostnamed");
    ASSERT_TRUE(bus.up()) << "dbus-daemon is missing: run scripts/deps";
    const QString hostname1 = "org.freedesktop.hostname1";
    // A bare mock without a template: it knows no properties until AddProperty gives it one.
    ASSERT_TRUE(bus.mock(hostname1, {"--system", hostname1, "/org/freedesktop/hostname1", hostname1}));
    bus.call(hostname1, "/org/freedesktop/hostname1", mock_interface, "AddProperty",
             {hostname1, "PrettyHostname", QVariant::fromValue(QDBusVariant(QString("Ann’s Laptop")))});
    EXPECT_EQ(tb::app::Device::name(tb::app::HostNames(bus.bus())), "Ann’s Laptop (Linux)");
    // Two spaces count as no pretty name, so the device isn't shown under a blank one.
    bus.call(hostname1, "/org/freedesktop/hostname1", "org.freedesktop.DBus.Properties", "Set",
             {hostname1, "PrettyHostname", QVariant::fromValue(QDBusVariant(QString("  ")))});
    // The expected name is worked out from Qt's host name in the same order as the fallback, since
    // the name of the machine running the test isn't known beforehand.
    const QString host = QSysInfo::machineHostName().trimmed();
    const QString by_host = (host.isEmpty() ? QStringLiteral("Computer") : host) + " (Linux)";
    EXPECT_EQ(tb::app::Device::name(tb::app::HostNames(bus.bus())), by_host);
    // With the service gone the request for the pretty name fails, which must lead to the host
    // name just as a blank answer does.
    bus.stopMocks();
    EXPECT_EQ(tb::app::Device::name(tb::app::HostNames(bus.bus())), by_host);
}

}  // namespace presence_test
