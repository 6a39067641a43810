// The approval alert offscreen: its texts and buttons in order, pictures
// light and dark, Return choosing the first button, closing the refusal.
#include <QCoroTask>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "appearance.hpp"
#include "approval_window.hpp"
#include "approvals.hpp"
#include "screenshot.hpp"
#include "settings_window.hpp"
#include "task_wait.hpp"

namespace approval_window_test {

using tb::app::Appearance;
using tb::app::Approval;

// The alert on screen and laid out, or none within the wait limit.
QQuickWindow* alert() {
    // Kept outside the lambda, so a window seen in a poll that ended with false is still known
    // afterwards. That is why the return looks for button0 once more: a window without its buttons
    // comes back as null.
    QQuickWindow* found = nullptr;
    tb::testing::until([&] {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            // A hidden approval window, such as one an earlier case has closed, is passed over.
            if (window->objectName() != QLatin1String("approvalWindow") || !window->isVisible()) continue;
            found = qobject_cast<QQuickWindow*>(window);
            // Waiting for the exposure runs the event loop. A window that is not exposed in time
            // ends this poll, and the next poll looks it up afresh instead of keeping the pointer.
            if (!found || !QTest::qWaitForWindowExposed(window)) return false;
            QQuickItem* first = tb::testing::find_item(*found, QStringLiteral("button0"));
            // A button counts as laid out once it has a width and lies below the top edge.
            // Positions compared or clicked before that would not be the final ones.
            return first && first->width() > 0 && first->mapToScene(QPointF(0, 0)).y() > 0;
        }
        return false;
    });
    return found && tb::testing::find_item(*found, QStringLiteral("button0")) ? found : nullptr;
}

// Hidden is enough, as a closed window can stay among the top-level windows until it is deleted.
// Each case ends with this wait, because alert() in the next one takes the first visible window of
// that name.
bool alert_gone() {
    return tb::testing::until([] {
        for (QWindow* window : QGuiApplication::topLevelWindows())
            if (window->objectName() == QLatin1String("approvalWindow") && window->isVisible()) return false;
        return true;
    });
}

// A missing item gives a text such as "<no title>", so the comparison fails and names the item,
// where a null pointer would end the whole test program.
QString text(QQuickWindow& window, const QString& name) {
    QQuickItem* item = tb::testing::find_item(window, name);
    return item ? item->property("text").toString() : "<no " + name + ">";
}

// The assertion leaves just this function, so after a missing button the caller goes on without a
// click. The centre is mapped to the scene, whose coordinates are the window's: a button of 100 by
// 40 at (300, 200) is clicked at (350, 220).
void click(QQuickWindow& window, const QString& name) {
    QQuickItem* item = tb::testing::find_item(window, name);
    ASSERT_TRUE(item) << name.toStdString();
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

TEST(ApprovalWindow, Pictures) {
    const QJsonObject ssh{{"program", "ssh"}, {"key", "deploy"}, {"fingerprint", "SHA256:k2cHfSk1xLx4bQ0NDY0q+8p2z9ZHbOQ5cR5oYgGi3tA"}};
    // The same request with one more member, so the two ssh alerts differ by nothing but what
    // "hardware" changes.
    QJsonObject hardware = ssh;
    hardware.insert("hardware", true);
    // Two scopes and a chain of six here, one scope and a chain of one in the grant, so the
    // messages are made from lists as well as from single entries.
    const QJsonObject run{{"action", "run"},
                          {"scopes", QJsonArray{"prod", "ci"}},
                          {"command", "tambrel run --env prod -- npm run deploy"},
                          {"chain", QJsonArray{"zsh", "node", "make", "bash", "sshd", "systemd"}}};
    const QJsonObject grant{{"action", "grant"},
                            {"scopes", QJsonArray{"prod"}},
                            {"names", QJsonArray{"DATABASE_URL", "STRIPE_KEY"}},
                            {"until", "6 pm"},
                            {"command", "tambrel agent grant prod --until 6pm"},
                            {"chain", QJsonArray{"bash"}}};
    const std::pair<const char*, Approval> cases[] = {
        {"ssh", tb::app::ssh_approval(ssh)},
        {"ssh_hardware", tb::app::ssh_approval(hardware)},
        {"command_run", tb::app::command_approval(run)},
        {"command_grant", tb::app::command_approval(grant)},
    };
    for (const auto& [state, approval] : cases) {
        // The task stays pending while the alert is open. All checks and pictures happen in
        // between, and the answer is collected after close().
        auto task = tb::app::ask_approval(approval);
        QQuickWindow* window = alert();
        ASSERT_TRUE(window) << state;
        EXPECT_EQ(window->modality(), Qt::ApplicationModal);
        EXPECT_EQ(text(*window, "title"), approval.title) << state;
        EXPECT_EQ(text(*window, "message"), approval.message) << state;
        for (int i = 0; i < approval.buttons.size(); ++i)
            EXPECT_EQ(text(*window, QString("button%1").arg(i)), approval.buttons[i]) << state;
        // The default on the right, the refusal on the left.
        QQuickItem* first = tb::testing::find_item(*window, "button0");
        // Buttons count from 0, so with three of them the refusal is button2. Its x must be
        // smaller than that of button0.
        QQuickItem* last = tb::testing::find_item(*window, QString("button%1").arg(approval.buttons.size() - 1));
        EXPECT_GT(first->mapToScene(QPointF(0, 0)).x(), last->mapToScene(QPointF(0, 0)).x()) << state;
        for (bool dark : {false, true}) {
            // The open window changes its colours in place, so one alert gives both pictures,
            // "ssh_light" and "ssh_dark" for the first case.
            Appearance::shared().force(dark);
            // The window's size is in device-independent pixels and the picture's in physical
            // ones: a width of 400 at a ratio of 2 makes 800. An empty text is the good result, so
            // a failure prints what shoot() returned.
            EXPECT_EQ(tb::testing::shoot(*window, "approval_window", QString(state) + (dark ? "_dark" : "_light"),
                                         window->size() * window->devicePixelRatio()),
                      "")
                << state;
        }
        // The appearance is shared by the whole process. Without this the forced dark look would
        // carry over into the tests that follow.
        Appearance::shared().force(std::nullopt);
        window->close();
        // Closing answers with the last index: 2 for an alert with three buttons, 1 for one with
        // two.
        EXPECT_EQ(tb::testing::waitFor(std::move(task)), approval.buttons.size() - 1) << state;
        EXPECT_TRUE(alert_gone()) << state;
    }
}

// Return is the first button; each button is its own index; closing the
// window through the window manager is the last one, the refusal.
TEST(ApprovalWindow, ReturnClicksAndClosing) {
    // Requests with hardly any members are enough here, since what matters is the number of
    // buttons: three for ssh, two for the grant.
    const Approval ssh = tb::app::ssh_approval({});
    const Approval grant = tb::app::command_approval({{"action", "grant"}});
    // act answers the open alert in one way, and chosen is the index the pending task must then
    // return.
    struct Case {
        const char* name;
        Approval approval;
        std::function<void(QQuickWindow&)> act;
        int chosen;
    };
    const Case cases[] = {
        {"Return", ssh, [](QQuickWindow& w) { QTest::keyClick(&w, Qt::Key_Return); }, 0},
        {"Enter", grant, [](QQuickWindow& w) { QTest::keyClick(&w, Qt::Key_Enter); }, 0},
        {"second button", ssh, [](QQuickWindow& w) { click(w, "button1"); }, 1},
        {"Deny", ssh, [](QQuickWindow& w) { click(w, "button2"); }, 2},
        {"closed, three buttons", ssh, [](QQuickWindow& w) { w.close(); }, 2},
        {"closed, two buttons", grant, [](QQuickWindow& w) { w.close(); }, 1},
        {"a click, then Return", ssh,
         [](QQuickWindow& w) {
             // The click settles the answer as 1. Return would mean 0, but it comes second and
             // changes nothing. The window has to outlast the click, as the key is sent to the
             // same reference.
             click(w, "button1");
             QTest::keyClick(&w, Qt::Key_Return);
         },
         1},
    };
    for (const Case& c : cases) {
        auto task = tb::app::ask_approval(c.approval);
        QQuickWindow* window = alert();
        ASSERT_TRUE(window) << c.name;
        // Keys reach the focused item of an active window, so the cases for Return and Enter
        // depend on this wait.
        ASSERT_TRUE(tb::testing::until([&] { return window->isActive(); })) << c.name;
        c.act(*window);
        EXPECT_EQ(tb::testing::waitFor(std::move(task)), c.chosen) << c.name;
        EXPECT_TRUE(alert_gone()) << c.name;
    }
}

}  // namespace approval_window_test
