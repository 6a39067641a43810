// The password check through PAM: pam_test.sh preloads pam_wrapper, with
// pam_matrix as the service "tambrel" knowing "right horse battery".
#include <QCoroTask>
#include <gtest/gtest.h>

#include "pam_check.hpp"
#include "password_window.hpp"
#include "system_presence.hpp"
#include "task_wait.hpp"

namespace real_pam_test {

using tb::app::pam_check;
using tb::app::SystemPresence;

namespace {

// Any non-empty TB_PAM_TEST turns these cases on; when it is unset or empty they are skipped.
bool under_pam_wrapper() { return !qEnvironmentVariableIsEmpty("TB_PAM_TEST"); }

// Looks a connection up by name and opens none, so the presence object gets a bus that is not
// connected.
QDBusConnection no_bus() { return QDBusConnection(QStringLiteral("tb no bus")); }

}  // namespace

TEST(RealPam, ChecksTheAccountPassword) {
    if (!under_pam_wrapper()) GTEST_SKIP() << "runs under pam_test.sh with pam_wrapper";
    struct Case {
        QByteArray password;
        bool right;
    };
    // The wrong entries are near misses: one character short, one too many, a changed capital,
    // nothing at all. The last needs its explicit length, 19 characters + the NUL + 4 for "tail" =
    // 24; without it the QByteArray would end at the NUL and equal the right password.
    const Case cases[] = {
        {"right horse battery", true},
        {"right horse batter", false},
        {"right horse batteryy", false},
        {"Right horse battery", false},
        {"", false},
        {QByteArray("right horse battery\0tail", 24), false},
    };
    for (const Case& c : cases) EXPECT_EQ(pam_check(c.password), c.right) << c.password.toStdString();
}

// The window through PAM: a wrong password asks again, the right one
// confirms; Cancel answers false.
TEST(RealPam, TheWindowChecksThroughPam) {
    if (!under_pam_wrapper()) GTEST_SKIP() << "runs under pam_test.sh with pam_wrapper";
    SystemPresence presence(no_bus(), pam_check, tb::app::password_state, nullptr);
    // The task is held, not awaited, so the test can work the window while the answer is pending.
    auto task = presence.confirm("unlock your Tambrel vault");
    QQuickWindow* window = tb::testing::password_window();
    ASSERT_TRUE(window);
    tb::testing::type_password(*window, "right horse batter");
    // Return submits here and the ok button does below, so both ways are covered.
    QTest::keyClick(window, Qt::Key_Return);
    QQuickItem* problem = tb::testing::window_item(*window, "problem");
    ASSERT_TRUE(
        tb::testing::until([&] { return problem->property("text").toString() == "Wrong password. Try again."; }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(task.isReady());
    tb::testing::type_password(*window, "right horse battery");
    tb::testing::click_item(*window, "ok");
    EXPECT_TRUE(tb::testing::waitFor(std::move(task)));
    EXPECT_TRUE(tb::testing::password_window_gone());

    auto cancelled = presence.confirm("unlock your Tambrel vault");
    window = tb::testing::password_window();
    ASSERT_TRUE(window);
    // With the right password typed in, a false answer can only come from the cancel, not from a
    // failed check.
    tb::testing::type_password(*window, "right horse battery");
    tb::testing::click_item(*window, "cancel");
    EXPECT_FALSE(tb::testing::waitFor(std::move(cancelled)));
    EXPECT_TRUE(tb::testing::password_window_gone());
}

}  // namespace real_pam_test
