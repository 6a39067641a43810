// The one-time code row over the real libtambrel, checked against
// oathtool: a stored item's code, a read-only row's setup, and a setup the
// core refuses. The core starts once per process, so each case runs in a
// process of its own.
#include <QCoroTask>
#include <QDateTime>
#include <QJsonArray>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "clipboard.hpp"
#include "clock.hpp"
#include "core.hpp"
#include "detail_cards.hpp"
#include "entry_fixtures.hpp"
#include "fake_clipboard.hpp"
#include "qt_testing.hpp"
#include "records.hpp"
#include "task_wait.hpp"
#include "tool_run.hpp"
#include "totp_row.hpp"
#include "real_core_calls.hpp"

namespace real_core_totp_test {

using namespace std::chrono_literals;
using tb::app::Core;
using tb::app::Entry;
using tb::app::TotpRowModel;

namespace {

constexpr char secret[] = "JBSWY3DPEHPK3PXP";

// A row on the real core, counting its commands; its pauses wait on a
// clock of its own.
struct RealRow {
    tb::app::ManualClock clock;
    tb::testing::FakeClipboardLayer layer{nullptr};
    tb::app::Clipboard clipboard{layer, clock, nullptr};
    int calls = 0;
    std::unique_ptr<TotpRowModel> model;

    RealRow(const Entry& entry, bool readOnly) {
        model = std::make_unique<TotpRowModel>(TotpRowModel::Services{&clock, &clipboard,
                                                                      [this](QString m, QJsonObject p) {
                                                                          ++calls;
                                                                          return Core::call(m, p);
                                                                      }},
                                               nullptr);
        model->setEntry(entry);
        model->setReadOnly(readOnly);
    }
    ~RealRow() {
        model.reset();
        clock.advance(1h);
        QTest::qWait(50);
    }
    // Shows the row and waits for its first answer.
    bool firstAnswer() {
        model->setShown(true);
        return tb::testing::until([&] { return clock.sleepers() > 0 || (calls > 0 && !model->code().isEmpty()); });
    }
};

// With fewer than 3 s left of this period, the next one.
void freshPeriod() {
    const qint64 left = 30 - QDateTime::currentSecsSinceEpoch() % 30;
    if (left < 3) QTest::qWait(int(left * 1000 + 200));
}

QString oathtool() {
    const auto run = tb::testing::run_tool("oathtool", {"--totp", "-b", secret});
    EXPECT_EQ(run.exitCode, 0) << "oathtool";
    return run.out.trimmed();
}

bool oathtoolThere() { return tb::testing::run_tool("oathtool", {"--version"}).exitCode == 0; }

}  // namespace

TEST(RealCoreTotp, AStoredSetupShowsTheCodeOfThisPeriod) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    if (!oathtoolThere()) GTEST_SKIP() << "no oathtool";
    ASSERT_TRUE(Core::start().has_value());
    ASSERT_TRUE(
        tb::testing::waitFor(Core::call("create_vault", {{"vault_key", QString(43, QLatin1Char('A'))}})).has_value());
    const auto set = tb::testing::waitFor(Core::call(
        "secrets_set", {{"name", "GitHub"}, {"kind", "password"}, {"value", "pw"}, {"totp", QString(secret)}}));
    ASSERT_TRUE(set.has_value()) << set.error().message.toStdString();
    const auto items = tb::testing::waitFor(Core::call("secrets_items"));
    ASSERT_TRUE(items.has_value()) << items.error().message.toStdString();
    std::optional<Entry> github;
    for (const auto& v : items->toArray())
        if (v.toObject().value("name") == QJsonValue("GitHub")) github = Entry(v.toObject(), {});
    ASSERT_TRUE(github);
    ASSERT_TRUE(tb::app::DetailCards::showsCode(*github, false));

    freshPeriod();
    RealRow row(*github, false);
    ASSERT_TRUE(row.firstAnswer());
    EXPECT_EQ(row.model->code(), oathtool());
    EXPECT_EQ(row.model->period(), 30);
    EXPECT_GE(row.model->remaining(), 1);
    EXPECT_EQ(row.calls, 1);
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

TEST(RealCoreTotp, AReadOnlyRowReadsItsSetup) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    if (!oathtoolThere()) GTEST_SKIP() << "no oathtool";
    ASSERT_TRUE(Core::start().has_value());
    const Entry e = tb::testing::entry_item("x", "password", {{"totp", QString("otpauth://totp/x?secret=") + secret}});
    freshPeriod();
    RealRow row(e, true);
    ASSERT_TRUE(row.firstAnswer());
    EXPECT_EQ(row.model->code(), oathtool());
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

TEST(RealCoreTotp, ACounterSetupEndsEmptyAfterOneCall) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    ASSERT_TRUE(Core::start().has_value());
    const Entry e = tb::testing::entry_item(
        "x", "password", {{"totp", QString("otpauth://hotp/x?secret=") + secret + "&counter=1"}});
    RealRow row(e, true);
    row.model->setShown(true);
    ASSERT_TRUE(tb::testing::until([&] { return row.calls == 1; }));
    // The refusal ends the loop: no pause is waited, nothing more is sent.
    QTest::qWait(300);
    row.clock.advance(5s);
    QTest::qWait(100);
    EXPECT_EQ(row.calls, 1);
    EXPECT_EQ(row.model->code(), "");
    EXPECT_EQ(row.clock.sleepers(), 0u);
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

}  // namespace real_core_totp_test
