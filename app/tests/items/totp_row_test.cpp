// The one-time code row's loop on the fake core and a manual clock: what it
// sends in each mode, how replies and errors land, the pacing with and
// without core latency, stopping when hidden or gone, and the copy.
#include <QCoreApplication>
#include <QJsonArray>
#include <QTest>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>

#include "clipboard.hpp"
#include "clock.hpp"
#include "core.hpp"
#include "entry_fixtures.hpp"
#include "fake_clipboard.hpp"
#include "fake_core.hpp"
#include "task_wait.hpp"
#include "totp_row.hpp"
#include "checked.hpp"

using tb::testing::first_of;
using tb::testing::last_of;

namespace totp_row_test {

using namespace std::chrono_literals;
using tb::app::Entry;
using tb::app::Expected;
using tb::app::TotpRowModel;
using tb::testing::FakeCore;
using Reply = FakeCore::Reply;

namespace {

QJsonObject totp(const char* code, int remaining, int period = 30) {
    return {{"code", code}, {"remaining", remaining}, {"period", period}, {"issuer", "X"}, {"digits", 6}};
}

// A row over the fake core whose calls take latency on the row's own
// clock, noting when each started.
struct Row {
    FakeCore fake;
    tb::app::ManualClock clock;
    tb::testing::FakeClipboardLayer layer{nullptr};
    tb::app::Clipboard clipboard{layer, clock, nullptr};
    std::chrono::milliseconds latency{0};
    std::vector<qint64> starts;  // ms on the clock
    // Calls under way now, and the most there ever were at once; a peak of 1 shows that calls
    // never overlapped.
    int out = 0, mostOut = 0;
    // True while a call sleeps on the manual clock, where only advancing that clock can move it
    // on.
    bool inLatency = false;
    std::unique_ptr<TotpRowModel> model;

    explicit Row(const Entry& entry, bool readOnly = false) {
        model = std::make_unique<TotpRowModel>(
            TotpRowModel::Services{&clock, &clipboard, [this](QString m, QJsonObject p) { return call(this, m, p); }},
            nullptr);
        model->setEntry(entry);
        model->setReadOnly(readOnly);
    }
    // The calls are coroutines that use this row again after each wait, so none may be left
    // suspended when the members go. The model is dropped first so that it starts nothing new,
    // then the clock jumps far enough to wake every sleeper, and the last idle() lets them finish.
    ~Row() {
        model.reset();
        idle();
        // Every sleeper wakes and ends.
        clock.advance(1h);
        idle();
    }
    // Static and with its arguments by value: they are copied into the coroutine's frame and stay
    // valid across the waits, as references to the caller's variables would not.
    static QCoro::Task<Expected<QJsonValue>> call(Row* row, QString method, QJsonObject params) {
        // Noted before the latency, so starts holds the moment the model asked, not the moment the
        // core was reached.
        row->starts.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(row->clock.monotonic()).count());
        row->mostOut = std::max(row->mostOut, ++row->out);
        if (row->latency.count() > 0) {
            row->inLatency = true;
            co_await row->clock.sleep(row->latency);
            row->inLatency = false;
        }
        auto reply = co_await tb::app::Core::call(method, params);
        --row->out;
        co_return reply;
    }
    // Until no command waits for the core.
    void idle() {
        // A call in its latency counts as idle. Waiting for it to end would never succeed, since
        // the clock stands still until the caller moves it.
        EXPECT_TRUE(tb::testing::until([&] { return fake.quiet() && (out == 0 || inLatency); }));
        QCoreApplication::processEvents();
    }
    // The clock moves on in steps, the loop catching up after each.
    void run(std::chrono::milliseconds total, std::chrono::milliseconds step = 100ms) {
        // A loop that has just begun must send its call and reach its pause before time moves, or
        // its pause would be counted from a later moment.
        idle();
        // Small steps let the loop wake, ask and pause again each time; a single 5 s jump would
        // wake it once. A total that isn't a multiple of the step is overshot: 250 ms in steps of
        // 100 ms moves the clock by 300 ms.
        for (auto t = 0ms; t < total; t += step) {
            clock.advance(step);
            idle();
        }
    }
    int sent(const char* method) const {
        int n = 0;
        for (const auto& c : fake.calls()) n += c.method == method;
        return n;
    }
};

Entry login(const QString& name = "x") {
    return tb::testing::entry_item(name, "password", {{"has_totp", true}, {"totp", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV"}});
}

}  // namespace

TEST(TotpRowModel, TheCommandOfEachMode) {
    // The trailing space is deliberate: the name goes out exactly as stored, since it identifies
    // the item.
    auto [own, ownParams] = TotpRowModel::command(login("GitHub "), false);
    EXPECT_EQ(own, "secrets_totp");
    EXPECT_EQ(ownParams, (QJsonObject{{"vault", "V"}, {"name", "GitHub "}}));
    auto [parse, parseParams] = TotpRowModel::command(login(), true);
    EXPECT_EQ(parse, "totp_parse");
    EXPECT_EQ(parseParams, (QJsonObject{{"uri", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV"}}));
    // An entry without a setup still sends the uri, as empty text, and leaves the refusal to the
    // core.
    auto [bare, bareParams] = TotpRowModel::command(tb::testing::entry_item("y", "password"), true);
    EXPECT_EQ(bareParams, (QJsonObject{{"uri", ""}}));
}

TEST(TotpRowModel, SixDigitCodesShowSplit) {
    const std::pair<const char*, const char*> cases[] = {
        {"123456", "123 456"}, {"1234567", "1234567"}, {"12345678", "12345678"}, {"12345", "12345"}, {"", ""}};
    for (auto [code, shown] : cases) EXPECT_EQ(TotpRowModel::display(code), shown) << code;
}

TEST(TotpRowModel, RepliesSetCodeSecondsAndPeriod) {
    struct Case {
        const char* name;
        QJsonValue reply;
        QString code;
        int remaining;
        int period;
        bool urgent;
    };
    // A field that is missing or of the wrong type falls back to its default: empty code, 0
    // seconds, period 30. The text "9" is not converted, so its seconds are 0. Urgent begins at 5
    // seconds left, which makes a reply without seconds urgent too.
    const Case cases[] = {
        {"full", totp("123456", 6), "123456", 6, 30, false},
        {"five seconds left", totp("123456", 5), "123456", 5, 30, true},
        {"eight digits", totp("12345678", 20, 60), "12345678", 20, 60, false},
        {"no period", QJsonObject{{"code", "111111"}, {"remaining", 9}}, "111111", 9, 30, false},
        {"no remaining", QJsonObject{{"code", "111111"}, {"period", 60}}, "111111", 0, 60, true},
        {"no code", QJsonObject{{"remaining", 9}, {"period", 30}}, "", 9, 30, false},
        {"mistyped", QJsonObject{{"code", 123456}, {"remaining", "9"}, {"period", "60"}}, "", 0, 30, true},
        {"a list", QJsonArray{1, 2}, "", 0, 30, true},
        {"a text", QJsonValue("123456"), "", 0, 30, true},
        {"null", QJsonValue(), "", 0, 30, true},
    };
    for (const Case& c : cases) {
        Row row(login());
        // The first reply differs from every expected value in code, seconds and period, so each
        // check proves that the second reply replaced it. With no period in the reply the row must
        // return to 30, not keep 45.
        row.fake.reply("secrets_totp", Reply::ok(totp("999999", 25, 45)));
        row.fake.fallback("secrets_totp", Reply::ok(c.reply));
        row.model->setShown(true);
        row.idle();
        ASSERT_EQ(row.model->code(), "999999") << c.name;
        // One second covers exactly one pause, so the second call is made and no third.
        row.run(1s);
        EXPECT_EQ(row.sent("secrets_totp"), 2) << c.name;
        EXPECT_EQ(row.model->code(), c.code) << c.name;
        EXPECT_EQ(row.model->shownCode(), TotpRowModel::display(c.code)) << c.name;
        EXPECT_EQ(row.model->remaining(), c.remaining) << c.name;
        EXPECT_EQ(row.model->period(), c.period) << c.name;
        EXPECT_EQ(row.model->urgent(), c.urgent) << c.name;
    }
}

TEST(TotpRowModel, BeforeTheFirstReply) {
    Row row(login());
    EXPECT_EQ(row.model->code(), "");
    EXPECT_EQ(row.model->remaining(), 0);
    EXPECT_EQ(row.model->period(), 30);
    EXPECT_FALSE(row.model->copied());
    // Not on screen: nothing is asked.
    row.run(3s, 1s);
    EXPECT_TRUE(row.fake.calls().empty());
}

TEST(TotpRowModel, SixtyCallsInTheFirstMinute) {
    Row row(login());
    row.fake.fallback("secrets_totp", Reply::ok(totp("123456", 20)));
    row.model->setShown(true);
    // Calls go out at 0, 1000 and so on up to 59000 ms, which makes 60. Stopping 100 ms short of
    // the minute leaves out the one due at 60000.
    row.run(59900ms);
    const auto calls = row.fake.calls();
    ASSERT_EQ(calls.size(), 60u);
    for (const auto& c : calls) {
        EXPECT_EQ(c.method, "secrets_totp");
        EXPECT_EQ(c.params, (QJsonObject{{"vault", "V"}, {"name", "x"}}));
    }
    EXPECT_EQ(row.starts.front(), 0);
    EXPECT_EQ(row.starts.back(), 59000);
}

TEST(TotpRowModel, OneCallAtATimeWithLatency) {
    Row row(login());
    row.latency = 300ms;
    row.fake.fallback("secrets_totp", Reply::ok(totp("123456", 20)));
    row.model->setShown(true);
    row.run(5300ms);
    // The pause of 1000 ms is counted from the reply, not from the start of the call, so with 300
    // ms of latency a round takes 1300 ms and the fifth call starts at 5200.
    EXPECT_EQ(row.starts, (std::vector<qint64>{0, 1300, 2600, 3900, 5200}));
    EXPECT_EQ(row.mostOut, 1);
}

TEST(TotpRowModel, AnOwnItemKeepsItsLastValuesOnErrors) {
    Row row(login());
    row.fake.reply("secrets_totp", Reply::ok(totp("123456", 12)));
    row.fake.fallback("secrets_totp", Reply::fail("this secret has no two-factor code"));
    row.model->setShown(true);
    row.run(4s);
    // One answer at 0 s and failures at 1, 2, 3 and 4 s: an error doesn't end the loop of an own
    // item.
    EXPECT_EQ(row.sent("secrets_totp"), 5);
    EXPECT_EQ(row.model->code(), "123456");
    // The seconds come only from replies; the row doesn't count them down by itself between calls.
    EXPECT_EQ(row.model->remaining(), 12);
}

TEST(TotpRowModel, AReadOnlyRowEndsOnItsFirstError) {
    struct Case {
        const char* name;
        bool answeredFirst;
    };
    for (const Case c : {Case{"unreadable at once", false}, Case{"after a code", true}}) {
        const Entry e = tb::testing::entry_item("x", "password", {{"totp", "otpauth://hotp/x?secret=JBFHX9CSUMMI2IFV&counter=1"}});
        Row row(e, true);
        if (c.answeredFirst) row.fake.reply("totp_parse", Reply::ok(totp("654321", 10)));
        row.fake.fallback("totp_parse", Reply::fail("not a valid otpauth:// link"));
        row.model->setShown(true);
        row.run(5s);
        // The failing call is the last one, though 5 s leave room for several more. The code is
        // emptied as well, even when an earlier reply had set 654321.
        EXPECT_EQ(row.sent("totp_parse"), c.answeredFirst ? 2 : 1) << c.name;
        EXPECT_EQ(row.sent("secrets_totp"), 0) << c.name;
        EXPECT_EQ(row.model->code(), "") << c.name;
        EXPECT_EQ(first_of(row.fake.calls()).params, (QJsonObject{{"uri", "otpauth://hotp/x?secret=JBFHX9CSUMMI2IFV&counter=1"}}))
            << c.name;
    }
}

TEST(TotpRowModel, HidingOrDestroyingStopsTheLoop) {
    {
        Row row(login());
        row.fake.fallback("secrets_totp", Reply::ok(totp("123456", 20)));
        row.model->setShown(true);
        row.run(1500ms);
        ASSERT_EQ(row.sent("secrets_totp"), 2);
        row.model->setShown(false);
        row.run(5s);
        EXPECT_EQ(row.sent("secrets_totp"), 2);
        // A new showing starts a loop of its own at once.
        row.model->setShown(true);
        row.idle();
        // The third call goes out without the clock moving. Two more seconds then add two calls,
        // making 5; if the hidden loop were still running, there would be more.
        EXPECT_EQ(row.sent("secrets_totp"), 3);
        row.run(2s);
        EXPECT_EQ(row.sent("secrets_totp"), 5);
    }
    {
        Row row(login());
        row.fake.fallback("secrets_totp", Reply::ok(totp("123456", 20)));
        row.model->setShown(true);
        row.run(500ms);
        // The model goes while its loop is in the pause after the first call, and the wake-up that
        // follows must send nothing.
        row.model.reset();
        row.run(5s);
        EXPECT_EQ(row.sent("secrets_totp"), 1);
    }
}

TEST(TotpRowModel, ALoopKeepsTheItemItStartedWith) {
    Row row(login("first"));
    row.fake.fallback("secrets_totp", Reply::ok(totp("123456", 20)));
    row.model->setShown(true);
    row.run(500ms);
    // Changed in the middle of a loop, neither the entry nor the mode takes effect: the item's
    // name and the command are fixed when the loop starts.
    row.model->setEntry(login("second"));
    row.model->setReadOnly(true);
    row.run(2s);
    for (const auto& c : row.fake.calls()) EXPECT_EQ(c.params.toObject().value("name").toString(), "first");
    EXPECT_EQ(row.sent("totp_parse"), 0);
    row.model->setShown(false);
    // Back to the own-item mode before the new showing, as the read-only command sends a uri and
    // has no name to compare.
    row.model->setReadOnly(false);
    row.model->setShown(true);
    row.idle();
    EXPECT_EQ(last_of(row.fake.calls()).params.toObject().value("name").toString(), "second");
}

TEST(TotpRowModel, AShowingDuringACallSharesItsAnswer) {
    Row row(login());
    row.latency = 300ms;
    row.fake.fallback("secrets_totp", Reply::ok(totp("123456", 20)));
    row.model->setShown(true);
    // Returns with the first call still in its latency, so the row is hidden and shown again while
    // that call is out.
    row.idle();
    row.model->setShown(false);
    row.model->setShown(true);
    row.run(1500ms);
    EXPECT_EQ(row.mostOut, 1);
    EXPECT_EQ(row.model->code(), "123456");
    // One loop goes on: the hidden one ended with its call.
    EXPECT_EQ(row.starts, (std::vector<qint64>{0, 1300}));
}

TEST(TotpRowModel, CopyingTheCode) {
    Row row(login());
    // Nothing to copy yet.
    row.model->copy();
    EXPECT_EQ(row.layer.text(), "");
    EXPECT_FALSE(row.model->copied());

    row.fake.fallback("secrets_totp", Reply::ok(totp("123456", 20)));
    row.model->setShown(true);
    row.idle();
    row.model->copy();
    EXPECT_EQ(row.layer.text(), "123456");
    EXPECT_TRUE(row.layer.secretHint());
    EXPECT_TRUE(row.model->copied());
    row.clock.advance(1000ms);
    row.idle();
    // A second copy one second after the first doesn't prolong the mark, which still ends 1.4 s
    // after the first.
    row.model->copy();
    row.clock.advance(399ms);
    EXPECT_TRUE(row.model->copied());
    // 1.4 s after the first click.
    row.clock.advance(1ms);
    EXPECT_FALSE(row.model->copied());
    // Now 2.4 s after the first copy and 1.4 s after the second, the mark is still off.
    row.clock.advance(1000ms);
    EXPECT_FALSE(row.model->copied());
}

}  // namespace totp_row_test
