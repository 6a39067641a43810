// The version history sheet's model on the fake core: the one load and
// its order, labels and failures; restoring with the exact time text, the
// sync state, the reload and the close; a failed restore.
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "browser_fixtures.hpp"
#include "history_model.hpp"
#include "model_harness.hpp"
#include "scoped_zone.hpp"

namespace history_model_test {

using tb::app::Entry;
using tb::app::HistoryModel;
using tb::app::Sync;
using tb::app::VaultsByID;
using tb::testing::browser_vault;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::sentParams;
using Reply = FakeCore::Reply;

namespace {

// "GitHub" in Work and Personal, its own vault Work.
Entry github() {
    // The item's own vault is Work while the default vault is Personal, so a request that took its
    // vault from the default would name "P" and fail the checks for "W".
    VaultsByID byID{{"P", browser_vault("P", "Personal", true)}, {"W", browser_vault("W", "Work")}};
    return Entry(QJsonObject{{"id", "g"},
                             {"name", "GitHub"},
                             {"kind", "password"},
                             {"vault_id", "W"},
                             {"vaults", QJsonArray{QJsonObject{{"id", "W"}}, QJsonObject{{"id", "P"}}}}},
                 byID);
}

// An Undefined argument leaves its key out of the record altogether. That keeps a missing field
// apart from one of the wrong type, such as the numbers 7 and 12 in the label test.
QJsonObject version(const QJsonValue& at, const QJsonValue& value, const QJsonValue& username = QJsonValue::Undefined) {
    QJsonObject v{{"kind", "password"}};
    if (!at.isUndefined()) v.insert("written_at", at);
    if (!value.isUndefined()) v.insert("value", value);
    if (!username.isUndefined()) v.insert("username", username);
    return v;
}

// The order of the members matters. The zone is set before anything formats a time, and the
// harness is built before the history and destroyed after it, so the model pointer given to the
// history outlives its user.
struct Sheet {
    tb::testing::ScopedZone zone{"UTC"};
    Harness h;
    HistoryModel history;
    QSignalSpy done{&history, &HistoryModel::done};

    // The model goes in before the entry, and nothing is loaded here. A test can therefore still
    // choose its history reply and then start the load itself.
    Sheet() {
        h.fake.fallback("secrets_sync", Reply::ok(QJsonObject{}));
        history.setModel(h.model.get());
        history.setEntry(github());
    }
    // The reply is registered before start(), so the call finds it waiting. ASSERT_TRUE leaves
    // this helper but not the calling test, which then runs on with an unloaded list. The short
    // wait after the call turns the event loop so that the answer can reach the history.
    void load(Reply reply) {
        h.fake.reply("secrets_item_history", std::move(reply));
        history.start();
        ASSERT_TRUE(Harness::settle([&] { return h.fake.quiet() && h.sent("secrets_item_history") == 1; }));
        QTest::qWait(10);
    }
    // Reads one column of the list in display order. A missing key and an empty string both come
    // out as "", so a check on this result can't tell them apart.
    QStringList field(const char* key) const {
        QStringList out;
        for (const QVariant& v : history.versionList()) out << v.toMap().value(key).toString();
        return out;
    }
};

}  // namespace

TEST(HistoryModel, LoadsOnceOldestFirst) {
    struct Case {
        const char* what;
        Reply reply;
        QStringList values;
        bool none;
        QString problem;
    };
    // The times run from May 3 down to May 1, the order in which the core answers here. The
    // expected values run the other way, which shows that the model reverses the reply.
    const QJsonArray three{version("2024-05-03T09:00:00Z", "newest"), version("2024-05-02T09:00:00Z", "middle"),
                           version("2024-05-01T09:00:00Z", "oldest")};
    // The table keeps three outcomes apart: a list, "none" and a problem. An unexpected shape
    // counts as none, while a failure leaves none false and sets the problem text, so the two
    // messages never show together in these cases.
    const Case cases[] = {
        {"three, newest first from the core", Reply::ok(three), {"oldest", "middle", "newest"}, false, ""},
        {"never changed", Reply::ok(QJsonArray{}), {}, true, ""},
        {"a reply of another shape", Reply::ok(QJsonObject{{"versions", three}}), {}, true, ""},
        {"elements that are not objects are left out", Reply::ok(QJsonArray{"x", version("t", "only"), 3}),
         {"only"}, false, ""},
        // A failed load says so instead of "No earlier versions.".
        {"a failed load", Reply::fail("api error (500): boom"), {}, false,
         "Tambrel is having trouble right now. Try again in a moment."},
    };
    // A new sheet for each case keeps the call counts at one and the "loads once" state unspent.
    for (const Case& c : cases) {
        Sheet s;
        s.load(c.reply);
        EXPECT_EQ(s.field("value"), c.values) << c.what;
        EXPECT_EQ(s.history.showsNone(), c.none) << c.what;
        EXPECT_EQ(s.history.problemText(), c.problem) << c.what;
        // Its own vault's id, whatever vault shows it, and the raw name.
        const auto sent = sentParams(s.h.fake, "secrets_item_history");
        // A fatal check, because the next line indexes the first element.
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].toObject(), (QJsonObject{{"vault", "W"}, {"name", "GitHub"}})) << c.what;
        // Loads once.
        s.history.start();
        // A second call would go out asynchronously, so the count proves something only after the
        // event loop has had time to send one. The first case shows that one load is enough after
        // success, the last that a failure is not retried by start() either.
        QTest::qWait(20);
        EXPECT_EQ(s.h.sent("secrets_item_history"), 1) << c.what;
    }
    Sheet s;
    EXPECT_EQ(s.history.description(), QString::fromUtf8("Every change to \u201CGitHub\u201D keeps the version before it."));
}

// Walks the four kinds of time: one with nanoseconds, text that is no date, no time at all, and a
// number. Text that can't be parsed becomes its own label, and the last two give an empty label.
// None of these elements is dropped from the list.
TEST(HistoryModel, LabelsAndLines) {
    Sheet s;
    s.load(Reply::ok(QJsonArray{version("2024-05-01T10:00:00.123456789Z", "a", "ann"),
                                version("yesterday", "b", ""), version(QJsonValue::Undefined, 7, 5),
                                version(12, QJsonValue::Undefined)}));
    // Reversed: the last element first.
    EXPECT_EQ(s.field("label"),
              (QStringList{"", "", "yesterday", QString::fromUtf8("May 1, 2024, 10:00\u202FAM")}));
    // Because of the reversal, the first "" belongs to the element without a value and the second
    // to the one whose value is the number 7. A value that is not a string shows as empty instead
    // of being converted to "7".
    EXPECT_EQ(s.field("value"), (QStringList{"", "", "b", "a"}));
    EXPECT_EQ(s.field("username"), (QStringList{"", "", "", "ann"}));
    // The raw time keeps all nine decimals next to the shortened label. QDateTime holds
    // milliseconds, so a text rebuilt from a parsed time would end in .123 and no longer be the
    // same text.
    EXPECT_EQ(s.field("writtenAt"), (QStringList{"", "", "yesterday", "2024-05-01T10:00:00.123456789Z"}));
}

// Runs the same restore signed out and signed in. The request, the reload and the close are alike
// in both; the sync state differs.
TEST(HistoryModel, RestoreSendsTheTimeAsItCameReloadsAndCloses) {
    for (const bool signedIn : {false, true}) {
        Sheet s;
        if (signedIn) s.h.reach(tb::testing::status(true, true, QString("ann@example.com")));
        // Starting from "syncing" means that an "off" seen at the end was set after this point and
        // wasn't just the initial state.
        s.h.model->setSync(Sync::syncing());
        s.load(Reply::ok(QJsonArray{version("2024-05-01T10:00:00.123456789Z", "old")}));
        // Counted after the load and before the restore, so any growth belongs to the restore.
        const int listed = s.h.sent("secrets_items");
        s.h.fake.reply("secrets_restore_version", Reply::ok(QJsonObject{}));
        s.history.startRestore(s.field("writtenAt").value(0));
        ASSERT_TRUE(Harness::settle([&] { return s.done.count() == 1; })) << signedIn;
        const auto sent = sentParams(s.h.fake, "secrets_restore_version");
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].toObject(), (QJsonObject{{"vault", "W"},
                                                   {"name", "GitHub"},
                                                   {"written_at", "2024-05-01T10:00:00.123456789Z"}}));
        // There is no further wait after the close was seen, so the re-read must already have been
        // sent by then.
        EXPECT_GT(s.h.sent("secrets_items"), listed) << signedIn;
        // Signed out, the state must have become off. Signed in, the check asks just that it is
        // not off and accepts any other state.
        EXPECT_EQ(s.h.model->sync() == Sync::off(), !signedIn) << signedIn;
    }
}

// The problem text of a failed restore sits beside the loaded versions: the list stays, "none"
// stays false and the sheet isn't told to close. A second restore from the same sheet must still
// work.
TEST(HistoryModel, AFailedRestoreKeepsTheSheetWithTheRedLine) {
    Sheet s;
    s.load(Reply::ok(QJsonArray{version("2024-05-02T10:00:00Z", "b"), version("2024-05-01T10:00:00Z", "a")}));
    s.h.fake.reply("secrets_restore_version", Reply::fail("not found: that version of GitHub", "not_found"));
    s.history.startRestore("2024-05-01T10:00:00Z");
    ASSERT_TRUE(Harness::settle([&] { return !s.history.problemText().isEmpty(); }));
    EXPECT_EQ(s.history.problemText(), "not found: that version of GitHub");
    // Still the reversed order of the load, so the failure neither emptied the list nor turned it
    // round again.
    EXPECT_EQ(s.field("value"), (QStringList{"a", "b"}));
    EXPECT_FALSE(s.history.showsNone());
    EXPECT_EQ(s.done.count(), 0);
    // A later success closes the sheet.
    s.h.fake.reply("secrets_restore_version", Reply::ok(QJsonObject{}));
    s.history.startRestore("2024-05-02T10:00:00Z");
    ASSERT_TRUE(Harness::settle([&] { return s.done.count() == 1; }));
}

}  // namespace history_model_test
