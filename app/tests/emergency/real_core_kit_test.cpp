// The Emergency Kit end to end on the real libtambrel and the loopback
// service: the recovery code the core made for a new vault, printed on a
// kit, read back from the file and accepted by the core's check. The core
// starts once per process, so the case runs in a process of its own.
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "code_scanner.hpp"
#include "kit_files.hpp"
#include "qt_testing.hpp"
#include "real_core_calls.hpp"
#include "tbscript_run.hpp"
#include "test_server.hpp"

namespace real_core_kit_test {

using tb::testing::tbscript;
using tb::testing::tbscript_request;
using tb::testing::text;

TEST(RealCoreKit, TheCoresCodeReadsBackFromItsKitAndPassesTheCheck) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    tb::testing::TestServer server;
    const QJsonObject login{{"server", text(server.base())}, {"email", "ann@example.com"}};
    tb::testing::TempDir a;
    const auto made = tbscript(a, {tbscript_request("login_dev", login),
                                   tbscript_request("create_vault", {{"vault_key", tb::testing::key_a},
                                                                     {"device_name", "A"}})});
    ASSERT_EQ(made.size(), 2);
    const QString code = made[1].value("ok").toObject().value("recovery_code").toString();
    ASSERT_TRUE(code.startsWith("TBR1-")) << QJsonDocument(made[1]).toJson().toStdString();

    for (const char* paper : {"en_US.UTF-8", "de_DE.UTF-8"}) {
        const QString path = tb::testing::file_in(a, "kit.pdf", tb::testing::kit_pdf(code, paper));
        const QStringList found = tb::app::CodeReader::current().read(path);
        ASSERT_EQ(found, QStringList{code}) << paper;

        tb::testing::TempDir b;
        const auto checked = tbscript(b, {tbscript_request("recovery_code_check", {{"recovery_code", found.front()}})});
        ASSERT_EQ(checked.size(), 1);
        EXPECT_EQ(checked[0].value("ok").toObject().value("complete"), QJsonValue(true))
            << QJsonDocument(checked[0]).toJson().toStdString();
    }
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

}  // namespace real_core_kit_test
