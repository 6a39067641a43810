// The application model's recovery-code operations on the fake core and
// the in-memory keyring: the live check that never fails, and opening with
// a code (a new key first, a reset after a failed opening).
#include <QCoroTask>
#include <gtest/gtest.h>

#include "model_harness.hpp"
#include "recovery.hpp"
#include "task_wait.hpp"

namespace recovery_model_test {

using tb::app::AppError;
using tb::app::RecoveryCodeCheck;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::status;
using Reply = FakeCore::Reply;

// Each row hands the check one canned reply. Only a well-formed object sets a field; a failure, an
// array and broken JSON all come back as Problem::None with complete false, so a caller sees the
// same result as when there is nothing to report.
TEST(CheckRecoveryCode, SendsTheTextAndNeverFails) {
    struct Case {
        const char* name;
        Reply reply;
        RecoveryCodeCheck::Problem problem;
        bool complete;
    };
    // The core's problem names are translated: {"ok": false, "problem": "length"} must arrive as
    // TooLong.
    const Case cases[] = {
        {"a verdict", Reply::ok(QJsonObject{{"ok", false}, {"problem", "length"}}), RecoveryCodeCheck::Problem::TooLong,
         false},
        {"a right code", Reply::ok(QJsonObject{{"ok", true}, {"complete", true}}), RecoveryCodeCheck::Problem::None,
         true},
        {"a failure", Reply::fail("no core"), RecoveryCodeCheck::Problem::None, false},
        {"a reply that is no object", Reply::ok(QJsonArray{1}), RecoveryCodeCheck::Problem::None, false},
        {"a reply that is no JSON", Reply::text("{"), RecoveryCodeCheck::Problem::None, false},
    };
    for (const auto& c : cases) {
        // A new harness for each row keeps the recorded requests and the model's error of one row
        // out of the next.
        Harness h;
        h.fake.reply("recovery_code_check", c.reply);
        const RecoveryCodeCheck check = tb::testing::waitFor(h.model->checkRecoveryCode("TBR1-ABC"));
        EXPECT_EQ(check.problem, c.problem) << c.name;
        EXPECT_EQ(check.complete, c.complete) << c.name;
        // The whole list is compared, so exactly one request goes out, holding the typed text
        // unchanged and no other field.
        const QList<QJsonValue> sent{QJsonObject{{"recovery_code", "TBR1-ABC"}}};
        EXPECT_EQ(tb::testing::sentParams(h.fake, "recovery_code_check"), sent) << c.name;
        // A failed check must not reach the model's shared error either.
        EXPECT_EQ(h.model->error(), std::nullopt) << c.name;
    }
}

// The new key goes to the keyring before the core hears of the code. When the keyring refuses, the
// call ends there with a Keyring error, and with nothing begun in the core there is nothing to
// reset.
TEST(OpenWithRecoveryCode, AKeyringRefusalSendsNothing) {
    Harness h;
    h.store.refuse = tb::app::KeyStoreError{5, "locked collection"};
    const auto opened = tb::testing::waitFor(h.model->openWithRecoveryCode("TBR1-ABC"));
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().kind, AppError::Kind::Keyring);
    EXPECT_TRUE(opened.error().message.startsWith("The keyring refused: ")) << opened.error().message.toStdString();
    EXPECT_TRUE(tb::testing::methods(h.fake).isEmpty()) << tb::testing::methods(h.fake).join(' ').toStdString();
}

// Covers both outcomes of the reset that follows a failed opening; the caller gets the opening's
// error in either case.
TEST(OpenWithRecoveryCode, AFailedOpeningResetsAndReturnsItsFailure) {
    const char* replaced = "that recovery code has been replaced by a newer one; use the newest Emergency Kit: bad tag";
    for (bool resetFails : {false, true}) {
        Harness h;
        h.fake.reply("open_with_recovery_code", Reply::fail(replaced));
        // The failing reset has its own message and the code "io", while the opening fails with
        // the code "error", so a reset error that replaced the first would show in both fields.
        h.fake.reply("reset", resetFails ? Reply::fail("reset went wrong", "io") : Reply::ok());
        const auto opened = tb::testing::waitFor(h.model->openWithRecoveryCode("TBR1-ABC"));
        ASSERT_FALSE(opened.has_value()) << resetFails;
        EXPECT_EQ(opened.error().message, replaced) << resetFails;
        EXPECT_EQ(opened.error().code, "error") << resetFails;
        // The exact list also fixes the order, and shows that no status is asked for after the
        // failure.
        EXPECT_EQ(tb::testing::methods(h.fake), QStringList({"open_with_recovery_code", "reset"})) << resetFails;
        EXPECT_EQ(tb::testing::sentParams(h.fake, "reset"), QList<QJsonValue>{QJsonObject{}}) << resetFails;
    }
}

TEST(OpenWithRecoveryCode, SendsANewKeyAndRefreshes) {
    Harness h;
    h.fake.fallback("secrets_sync", Reply::ok(QJsonObject{{"synced", true}}));
    h.reach(status(false, false, QString("ann@example.com")));
    ASSERT_EQ(h.model->phase(), tb::app::AppModel::Phase::Onboarding);
    h.fake.reply("open_with_recovery_code", Reply::ok());
    // Set only after reach() has settled in Onboarding, so this status is the one read after the
    // opening. The Unlocked phase below shows that the refresh ended before the task did.
    h.fake.reply("status", Reply::ok(status(true, true, QString("ann@example.com"))));
    const auto opened = tb::testing::waitFor(h.model->openWithRecoveryCode("TBR1-ABC"));
    ASSERT_TRUE(opened.has_value()) << opened.error().message.toStdString();
    EXPECT_EQ(h.model->phase(), tb::app::AppModel::Phase::Unlocked);
    const auto sent = tb::testing::sentParams(h.fake, "open_with_recovery_code");
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject params = sent[0].toObject();
    EXPECT_EQ(params.value("recovery_code"), "TBR1-ABC");
    // The core and the keyring must hold the same key, or a later unlock would read one that does
    // not fit the vault.
    EXPECT_EQ(params.value("vault_key").toString().toUtf8(), h.store.items.value(tb::app::VaultKey::key_account));
    EXPECT_EQ(params.value("vault_key").toString().size(), 43);
    // Only the ending is fixed; the name before it is left open.
    EXPECT_TRUE(params.value("device_name").toString().endsWith(" (Linux)"));
    EXPECT_TRUE(h.store.items.contains(tb::app::VaultKey::marker_account));
    EXPECT_EQ(h.sent("reset"), 0);
}

namespace {

// A Qt message handler is a plain function with no user data, so it finds its list through this
// pointer. While it is null, messages are dropped.
QStringList* logged = nullptr;

void keep(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (logged) logged->append(message);
}

}  // namespace

TEST(OpenWithRecoveryCode, NoLogLineNamesTheCodeOrTheKey) {
    QStringList lines;
    logged = &lines;
    const QtMessageHandler previous = qInstallMessageHandler(keep);
    {
        // The harness lives in an inner block, so whatever it logs while being destroyed is still
        // captured.
        Harness h;
        // The failure texts here and below contain the field names themselves, so logging a core
        // error word for word would fail the test too.
        h.fake.reply("recovery_code_check", Reply::fail("recovery_code: bad"));
        tb::testing::waitFor(h.model->checkRecoveryCode("TBR1-ABC"));
        h.fake.reply("open_with_recovery_code", Reply::fail("bad vault_key"));
        h.fake.reply("reset", Reply::fail("no"));
        tb::testing::waitFor(h.model->openWithRecoveryCode("TBR1-ABC"));
        h.fake.reply("open_with_recovery_code", Reply::ok());
        h.fake.fallback("secrets_sync", Reply::ok(QJsonObject{{"synced", true}}));
        h.fake.reply("status", Reply::ok(status(true, true)));
        tb::testing::waitFor(h.model->openWithRecoveryCode("TBR1-ABC"));
    }
    // The old handler goes back before the pointer is cleared and the list is read, so no later
    // message can reach the local list after it is gone.
    qInstallMessageHandler(previous);
    logged = nullptr;
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains("recovery_code")) << line.toStdString();
        EXPECT_FALSE(line.contains("vault_key")) << line.toStdString();
        EXPECT_FALSE(line.contains("TBR1-ABC")) << line.toStdString();
    }
}

}  // namespace recovery_model_test
